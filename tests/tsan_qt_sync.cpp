// scripts/tsan.sh builds this apart and preloads it into the test programs.
//
// Qt is not built with ThreadSanitizer, so the tool cannot see the order
// Qt's own locks and threads give: a thread's work before QThread::wait()
// returned, or a tree walked under a QReadWriteLock, look unordered and
// every such access is reported. These wrappers stand in front of the
// library's entry points and tell the tool what each one orders; the
// accesses themselves stay checked, so what is reported is the project's.
//
// A QThread runs detached, and the tool only orders a thread's end before
// the thread that joins it: threads Qt starts are made joinable here and
// joined once QThread says they are over.
// Only the types: the program brings the library.
#define QT_NO_VERSION_TAGGING
#include <QByteArray>
#include <QDeadlineTimer>
#include <QEvent>

#include <atomic>
#include <dlfcn.h>
#include <pthread.h>
#include <string.h>

extern "C" {
void __tsan_acquire(void *addr) __attribute__((weak));
void __tsan_release(void *addr) __attribute__((weak));
}

namespace {

void acquire(const void *object)
{
  if (__tsan_acquire)
    __tsan_acquire(const_cast<void *>(object));
}

void release(const void *object)
{
  if (__tsan_release)
    __tsan_release(const_cast<void *>(object));
}

template <typename F> F next(const char *name)
{
  return reinterpret_cast<F>(dlsym(RTLD_NEXT, name));
}

#define REAL(type, name)                                                                                              \
  static const auto real = next<type>(name)

// The threads QThread started and nobody joined yet, by QThread. A spin
// lock the tool does not see, so it orders nothing between the threads that
// use it.
struct Started {
  const void *thread;
  pthread_t id;
};
constexpr int kMaxStarted = 4096;
Started started[kMaxStarted];
std::atomic_flag startedLock = ATOMIC_FLAG_INIT;

struct StartedGuard {
  StartedGuard()
  {
    while (startedLock.test_and_set(std::memory_order_acquire)) {
    }
  }
  ~StartedGuard() { startedLock.clear(std::memory_order_release); }
};

void remember(const void *thread, pthread_t id)
{
  StartedGuard guard;
  for (Started &entry : started)
    if (entry.thread == nullptr || entry.thread == thread) {
      entry = {thread, id};
      return;
    }
}

// Joins the thread QThread started for `thread`. Only a wait may block:
// QThread calls itself not running already while the thread sends its
// finished signal, and that signal's receivers may need a lock the caller
// holds, so there the join is only taken when the thread is gone.
void joinIfStarted(const void *thread, bool block)
{
  pthread_t id;
  {
    StartedGuard guard;
    Started *found = nullptr;
    for (Started &entry : started)
      if (entry.thread == thread)
        found = &entry;
    if (found == nullptr || pthread_equal(found->id, pthread_self()))
      return;
    if (!block) {
      if (pthread_tryjoin_np(found->id, nullptr) == 0)
        found->thread = nullptr;
      return;
    }
    id = found->id;
    found->thread = nullptr;
  }
  pthread_join(id, nullptr);
}

// A byte array's block counts its holders with an atomic inside it, and the
// holder that takes the count to zero frees it: the count orders every
// holder's use of the bytes before the free. A let-go in the program's own
// code is a step on the count the tool sees; one inside the library is not,
// and a free by another holder looks unordered after this one's reads. So
// the wrapper holds the block across the library's let-go, which then is
// never the last, and lets go of its own hold where the tool sees it: a
// release, and as the last holder an acquire before the free.
template <typename LetGo> void letGoOfBlock(QByteArray *array, LetGo letGo)
{
  QTypedArrayData<char> *block = array->data_ptr();
  // A static block is never freed; an unsharable one has a single holder.
  if (block->ref.isStatic() || !block->ref.isSharable()) {
    letGo();
    return;
  }
  block->ref.ref();
  letGo();
  release(block);
  if (!block->ref.deref()) {
    acquire(block);
    QTypedArrayData<char>::deallocate(block);
  }
}

// What a thread did before it posted a queued call is ordered, by the lock
// of the receiving thread's event queue, before the call runs. That lock is
// inside the library; one token stands for every queue.
char eventQueue;

bool calledFromQtCore(void *address)
{
  Dl_info info;
  return dladdr(address, &info) != 0 && info.dli_fname != nullptr && strstr(info.dli_fname, "libQt5Core") != nullptr;
}

// The library's QtPrivate::QSlotObjectBase: a functor a queued call runs.
struct SlotObject {
  enum { Destroy, Call, Compare };
  using Impl = void (*)(int which, SlotObject *self, void *receiver, void **arguments, bool *result);
  std::atomic<int> references;
  Impl impl;
};

// A queued call's functor runs in the receiving thread and is dropped by
// whichever thread lets it go last, counted inside the library; a blocking
// call returns once the functor ran, woken by a semaphore there too. This
// stands in for the functor and says that it ran before either.
struct QueuedCall : SlotObject {
  explicit QueuedCall(SlotObject *functor) : SlotObject{{1}, run}, inner(functor) {}

  static void run(int which, SlotObject *self, void *receiver, void **arguments, bool *result)
  {
    QueuedCall *call = static_cast<QueuedCall *>(self);
    SlotObject *inner = call->inner;
    if (which != Destroy) {
      inner->impl(which, inner, receiver, arguments, result);
      if (which == Call)
        release(call);
      return;
    }
    acquire(call);
    if (inner->references.fetch_sub(1) == 1)
      inner->impl(Destroy, inner, nullptr, nullptr, nullptr);
    delete call;
  }

  SlotObject *inner;
};

// Called by the library in the receiving thread before it hands an event
// to its receiver.
bool beforeEvent(void **data)
{
  const QEvent *event = static_cast<const QEvent *>(data[1]);
  if (event != nullptr && event->type() == QEvent::MetaCall)
    acquire(&eventQueue);
  return false;
}

__attribute__((constructor)) void watchEventDelivery()
{
  // QInternal::registerCallback(QInternal::EventNotifyCallback, ...); absent
  // in the programs that do not use the library.
  using Register = bool (*)(int, bool (*)(void **));
  if (auto registerCallback = reinterpret_cast<Register>(
          dlsym(RTLD_DEFAULT, "_ZN9QInternal16registerCallbackENS_8CallbackEPFbPPvE")))
    registerCallback(0, beforeEvent);
}

}  // namespace

extern "C" {

// The ways the project queues a call: a signal (queued to the receivers
// that live in another thread) and a functor's call.
void _ZN11QMetaObject8activateEP7QObjectPKS_iPPv(void *sender, const void *meta, int index, void **arguments)
{
  REAL(void (*)(void *, const void *, int, void **), "_ZN11QMetaObject8activateEP7QObjectPKS_iPPv");
  release(&eventQueue);
  real(sender, meta, index, arguments);
}

void _ZN11QMetaObject8activateEP7QObjectiPPv(void *sender, int index, void **arguments)
{
  REAL(void (*)(void *, int, void **), "_ZN11QMetaObject8activateEP7QObjectiPPv");
  release(&eventQueue);
  real(sender, index, arguments);
}

void _ZN11QMetaObject8activateEP7QObjectiiPPv(void *sender, int offset, int index, void **arguments)
{
  REAL(void (*)(void *, int, int, void **), "_ZN11QMetaObject8activateEP7QObjectiiPPv");
  release(&eventQueue);
  real(sender, offset, index, arguments);
}

bool _ZN11QMetaObject16invokeMethodImplEP7QObjectPN9QtPrivate15QSlotObjectBaseEN2Qt14ConnectionTypeEPv(
    void *object, SlotObject *slot, int type, void *result)
{
  REAL(bool (*)(void *, SlotObject *, int, void *),
       "_ZN11QMetaObject16invokeMethodImplEP7QObjectPN9QtPrivate15QSlotObjectBaseEN2Qt14ConnectionTypeEPv");
  release(&eventQueue);
  return real(object, new QueuedCall(slot), type, result);
}

// QByteArray::clear(), QByteArray::operator=(const QByteArray &): the ways
// the program lets go of an array's bytes inside the library.
void _ZN10QByteArray5clearEv(QByteArray *array)
{
  REAL(void (*)(QByteArray *), "_ZN10QByteArray5clearEv");
  letGoOfBlock(array, [&] { real(array); });
}

QByteArray &_ZN10QByteArrayaSERKS_(QByteArray *array, const QByteArray &other)
{
  REAL(QByteArray &(*)(QByteArray *, const QByteArray &), "_ZN10QByteArrayaSERKS_");
  letGoOfBlock(array, [&] { real(array, other); });
  return *array;
}

// QByteArray::reallocData(uint, AllocationOptions), QByteArray::resize(int):
// a shared array's write access (data(), operator[], reserve()) or resize
// copies the bytes and lets go of the shared block.
void _ZN10QByteArray11reallocDataEj6QFlagsIN10QArrayData16AllocationOptionEE(QByteArray *array, uint size,
                                                                             int options)
{
  REAL(void (*)(QByteArray *, uint, int), "_ZN10QByteArray11reallocDataEj6QFlagsIN10QArrayData16AllocationOptionEE");
  letGoOfBlock(array, [&] { real(array, size, options); });
}

void _ZN10QByteArray6resizeEi(QByteArray *array, int size)
{
  REAL(void (*)(QByteArray *, int), "_ZN10QByteArray6resizeEi");
  letGoOfBlock(array, [&] { real(array, size); });
}

int pthread_create(pthread_t *id, const pthread_attr_t *attributes, void *(*start)(void *), void *argument)
{
  REAL(int (*)(pthread_t *, const pthread_attr_t *, void *(*)(void *), void *), "pthread_create");
  int detached = PTHREAD_CREATE_JOINABLE;
  const bool qthread = attributes != nullptr && calledFromQtCore(__builtin_return_address(0)) &&
                       pthread_attr_getdetachstate(attributes, &detached) == 0 && detached == PTHREAD_CREATE_DETACHED;
  if (qthread)
    pthread_attr_setdetachstate(const_cast<pthread_attr_t *>(attributes), PTHREAD_CREATE_JOINABLE);
  const int result = real(id, attributes, start, argument);
  if (qthread && result == 0)
    remember(argument, *id);
  return result;
}

// QThread::wait(QDeadlineTimer), QThread::wait(unsigned long)
bool _ZN7QThread4waitE14QDeadlineTimer(void *thread, QDeadlineTimer deadline)
{
  REAL(bool (*)(void *, QDeadlineTimer), "_ZN7QThread4waitE14QDeadlineTimer");
  const bool over = real(thread, deadline);
  if (over)
    joinIfStarted(thread, true);
  return over;
}

bool _ZN7QThread4waitEm(void *thread, unsigned long milliseconds)
{
  REAL(bool (*)(void *, unsigned long), "_ZN7QThread4waitEm");
  const bool over = real(thread, milliseconds);
  if (over)
    joinIfStarted(thread, true);
  return over;
}

// QThread::~QThread(): a thread that ended but that nobody waited for is
// joined before its object goes, as Qt itself waits there for one still
// finishing; else a new QThread made at the same address is taken for the
// old one's thread.
void _ZN7QThreadD2Ev(void *thread)
{
  REAL(void (*)(void *), "_ZN7QThreadD2Ev");
  joinIfStarted(thread, true);
  real(thread);
}

// QThread::isFinished(), QThread::isRunning()
bool _ZNK7QThread10isFinishedEv(const void *thread)
{
  REAL(bool (*)(const void *), "_ZNK7QThread10isFinishedEv");
  const bool finished = real(thread);
  if (finished)
    joinIfStarted(thread, false);
  return finished;
}

bool _ZNK7QThread9isRunningEv(const void *thread)
{
  REAL(bool (*)(const void *), "_ZNK7QThread9isRunningEv");
  const bool running = real(thread);
  if (!running)
    joinIfStarted(thread, false);
  return running;
}

// QMutex and QBasicMutex: the uncontended paths are inline atomics the tool
// sees already; these are the rest.
void _ZN6QMutex4lockEv(void *mutex)
{
  REAL(void (*)(void *), "_ZN6QMutex4lockEv");
  real(mutex);
  acquire(mutex);
}

bool _ZN6QMutex7tryLockEi(void *mutex, int timeout)
{
  REAL(bool (*)(void *, int), "_ZN6QMutex7tryLockEi");
  const bool locked = real(mutex, timeout);
  if (locked)
    acquire(mutex);
  return locked;
}

void _ZN6QMutex6unlockEv(void *mutex)
{
  REAL(void (*)(void *), "_ZN6QMutex6unlockEv");
  release(mutex);
  real(mutex);
}

void _ZN11QBasicMutex12lockInternalEv(void *mutex)
{
  REAL(void (*)(void *), "_ZN11QBasicMutex12lockInternalEv");
  real(mutex);
  acquire(mutex);
}

bool _ZN11QBasicMutex12lockInternalEi(void *mutex, int timeout)
{
  REAL(bool (*)(void *, int), "_ZN11QBasicMutex12lockInternalEi");
  const bool locked = real(mutex, timeout);
  if (locked)
    acquire(mutex);
  return locked;
}

void _ZN11QBasicMutex14unlockInternalEv(void *mutex)
{
  REAL(void (*)(void *), "_ZN11QBasicMutex14unlockInternalEv");
  release(mutex);
  real(mutex);
}

// QReadWriteLock
void _ZN14QReadWriteLock11lockForReadEv(void *lock)
{
  REAL(void (*)(void *), "_ZN14QReadWriteLock11lockForReadEv");
  real(lock);
  acquire(lock);
}

void _ZN14QReadWriteLock12lockForWriteEv(void *lock)
{
  REAL(void (*)(void *), "_ZN14QReadWriteLock12lockForWriteEv");
  real(lock);
  acquire(lock);
}

bool _ZN14QReadWriteLock14tryLockForReadEv(void *lock)
{
  REAL(bool (*)(void *), "_ZN14QReadWriteLock14tryLockForReadEv");
  const bool locked = real(lock);
  if (locked)
    acquire(lock);
  return locked;
}

bool _ZN14QReadWriteLock14tryLockForReadEi(void *lock, int timeout)
{
  REAL(bool (*)(void *, int), "_ZN14QReadWriteLock14tryLockForReadEi");
  const bool locked = real(lock, timeout);
  if (locked)
    acquire(lock);
  return locked;
}

bool _ZN14QReadWriteLock15tryLockForWriteEv(void *lock)
{
  REAL(bool (*)(void *), "_ZN14QReadWriteLock15tryLockForWriteEv");
  const bool locked = real(lock);
  if (locked)
    acquire(lock);
  return locked;
}

bool _ZN14QReadWriteLock15tryLockForWriteEi(void *lock, int timeout)
{
  REAL(bool (*)(void *, int), "_ZN14QReadWriteLock15tryLockForWriteEi");
  const bool locked = real(lock, timeout);
  if (locked)
    acquire(lock);
  return locked;
}

void _ZN14QReadWriteLock6unlockEv(void *lock)
{
  REAL(void (*)(void *), "_ZN14QReadWriteLock6unlockEv");
  release(lock);
  real(lock);
}

// QSemaphore
void _ZN10QSemaphore7acquireEi(void *semaphore, int count)
{
  REAL(void (*)(void *, int), "_ZN10QSemaphore7acquireEi");
  real(semaphore, count);
  acquire(semaphore);
}

bool _ZN10QSemaphore10tryAcquireEi(void *semaphore, int count)
{
  REAL(bool (*)(void *, int), "_ZN10QSemaphore10tryAcquireEi");
  const bool taken = real(semaphore, count);
  if (taken)
    acquire(semaphore);
  return taken;
}

bool _ZN10QSemaphore10tryAcquireEii(void *semaphore, int count, int timeout)
{
  REAL(bool (*)(void *, int, int), "_ZN10QSemaphore10tryAcquireEii");
  const bool taken = real(semaphore, count, timeout);
  if (taken)
    acquire(semaphore);
  return taken;
}

void _ZN10QSemaphore7releaseEi(void *semaphore, int count)
{
  REAL(void (*)(void *, int), "_ZN10QSemaphore7releaseEi");
  release(semaphore);
  real(semaphore, count);
}

// QWaitCondition: a wait lets the lock go and takes it back; a wake orders
// the waker's work before the woken thread's.
bool _ZN14QWaitCondition4waitEP6QMutex14QDeadlineTimer(void *condition, void *mutex, QDeadlineTimer deadline)
{
  REAL(bool (*)(void *, void *, QDeadlineTimer), "_ZN14QWaitCondition4waitEP6QMutex14QDeadlineTimer");
  release(mutex);
  const bool woken = real(condition, mutex, deadline);
  acquire(condition);
  acquire(mutex);
  return woken;
}

bool _ZN14QWaitCondition4waitEP6QMutexm(void *condition, void *mutex, unsigned long milliseconds)
{
  REAL(bool (*)(void *, void *, unsigned long), "_ZN14QWaitCondition4waitEP6QMutexm");
  release(mutex);
  const bool woken = real(condition, mutex, milliseconds);
  acquire(condition);
  acquire(mutex);
  return woken;
}

bool _ZN14QWaitCondition4waitEP14QReadWriteLock14QDeadlineTimer(void *condition, void *lock, QDeadlineTimer deadline)
{
  REAL(bool (*)(void *, void *, QDeadlineTimer), "_ZN14QWaitCondition4waitEP14QReadWriteLock14QDeadlineTimer");
  release(lock);
  const bool woken = real(condition, lock, deadline);
  acquire(condition);
  acquire(lock);
  return woken;
}

bool _ZN14QWaitCondition4waitEP14QReadWriteLockm(void *condition, void *lock, unsigned long milliseconds)
{
  REAL(bool (*)(void *, void *, unsigned long), "_ZN14QWaitCondition4waitEP14QReadWriteLockm");
  release(lock);
  const bool woken = real(condition, lock, milliseconds);
  acquire(condition);
  acquire(lock);
  return woken;
}

void _ZN14QWaitCondition7wakeOneEv(void *condition)
{
  REAL(void (*)(void *), "_ZN14QWaitCondition7wakeOneEv");
  release(condition);
  real(condition);
}

void _ZN14QWaitCondition7wakeAllEv(void *condition)
{
  REAL(void (*)(void *), "_ZN14QWaitCondition7wakeAllEv");
  release(condition);
  real(condition);
}

}  // extern "C"
