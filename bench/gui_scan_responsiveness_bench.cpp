// How the results page keeps answering while a scan finds files quickly: a
// Photos Recovery of a generated image (make_bench_image, 200 000 pictures
// by default) runs on the real worker, with the found pictures' folder on
// show, while a 1 ms heartbeat on the GUI thread measures the longest stretch
// the thread was busy once the window was first painted, and lists every
// stretch over 50 ms with the thread's own processor time in it (the rest is
// waiting: for a lock, or for a processor on a loaded machine). Halfway
// through, a Pause click is posted from another thread; the time until the
// page has handled it is printed, and the clock the page shows is set against
// the wall time.
//
//   gui_scan_responsiveness_bench [--files N] [--image IMAGE]
//
// Without --image the image is made next to the program's working folder
// with make_bench_image from the same build.
#include <QApplication>
#include <QElapsedTimer>
#include <QEvent>
#include <QFileInfo>
#include <QMessageBox>
#include <QProcess>
#include <QTemporaryDir>
#include <QThread>
#include <QTimer>
#include <QVector>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <ctime>

#include <sys/resource.h>

#include "engine/found_file_registry.h"
#include "engine/recovery_thread.h"
#include "engine/volume.h"
#include "engine/volume_manager.h"
#include "gui/interaction_hooks.h"
#include "gui/recovery_wizard.h"
#include "gui/resource_bundle.h"
#include "gui/select_files_page.h"

namespace {

// Boxes answer at once and no real disk is listed: only the scan counts.
class BenchHooks : public RdkUiHooks {
public:
  int execMessageBox(QMessageBox &, UiBoxKind) override { return QMessageBox::Ok; }
  int execDialog(QDialog &) override { return 0; }
  void alert(QWidget *, int) override {}
  VolumeManagerWin32 *newVolumeManager() override { return new VolumeManagerWin32(false, 1); }
};

struct FirstPaint : QObject {
  bool seen = false;
  bool eventFilter(QObject *, QEvent *event) override
  {
    seen = seen || event->type() == QEvent::Paint;
    return false;
  }
};

// What the GUI thread did between two beats: its time on a processor, how
// often it slept (a lock, the event loop) and how often the scheduler took
// the processor away.
struct ThreadUsage {
  qint64 cpuMs;
  long sleeps;
  long preemptions;

  static ThreadUsage now()
  {
    timespec cpu{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &cpu);
    rusage usage{};
    getrusage(RUSAGE_THREAD, &usage);
    return {static_cast<qint64>(cpu.tv_sec) * 1000 + cpu.tv_nsec / 1000000, usage.ru_nvcsw, usage.ru_nivcsw};
  }
  ThreadUsage operator-(const ThreadUsage &earlier) const
  {
    return {cpuMs - earlier.cpuMs, sleeps - earlier.sleeps, preemptions - earlier.preemptions};
  }
};

QString argument(const QStringList &arguments, const QString &key, const QString &fallback)
{
  const int at = arguments.indexOf(key);
  return at >= 0 && at + 1 < arguments.size() ? arguments.at(at + 1) : fallback;
}

}  // namespace

int main(int argc, char **argv)
{
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
    qputenv("QT_QPA_PLATFORM", "offscreen");
  QApplication app(argc, argv);
  initResourceBundle();
  BenchHooks hooks;
  setUiHooks(&hooks);

  const QStringList arguments = app.arguments();
  const int files = argument(arguments, QStringLiteral("--files"), QStringLiteral("200000")).toInt();
  QString image = argument(arguments, QStringLiteral("--image"), QString());
  QTemporaryDir scratch;
  if (image.isEmpty()) {
    image = scratch.filePath(QStringLiteral("bench.img"));
    const QString maker = QCoreApplication::applicationDirPath() + QStringLiteral("/make_bench_image");
    QProcess make;
    make.start(maker, {QStringLiteral("--files"), QString::number(files), QStringLiteral("--out"), image});
    if (!make.waitForFinished(-1) || make.exitCode() != 0) {
      std::fprintf(stderr, "could not make the image with %s\n", qPrintable(maker));
      return 1;
    }
  }
  const quint64 size = static_cast<quint64>(QFileInfo(image).size());

  ImageVolume volume(QFileInfo(image).fileName(), image, size, 0, 512, FsCodeNone, 1);
  auto *wizard = new RdkDataRecoveryWizard(QStringLiteral(":/Resources/BtnPhotos.png"), QStringLiteral("Photos Recovery"));
  wizard->setMode(WizardModePhotos);
  wizard->setDeepScan(0);
  wizard->setSelectedVolume(&volume);
  auto *page = new RdkPageSelectFiles(wizard);
  wizard->addPage(page);
  wizard->resize(1000, 700);

  // The heartbeat: the gap between two beats is how long the thread was
  // busy with something else.
  QElapsedTimer wall;
  qint64 lastBeat = 0;
  // On a loaded machine the thread also waits for a processor; its own CPU
  // time over a stretch tells that wait from real work.
  ThreadUsage lastBeatUsage = ThreadUsage::now();
  qint64 longestCpu = 0;
  qint64 longestBusy = 0;
  qint64 longestBusyAt = 0;
  // Every stretch past the target, with how far the scan was by then.
  struct Stretch {
    qint64 at, busy;
    ThreadUsage usage;
    int found;
  };
  QVector<Stretch> longStretches;
  constexpr qint64 kTargetBusyMs = 50;
  QTimer heartbeat;
  heartbeat.setTimerType(Qt::PreciseTimer);
  heartbeat.setInterval(1);
  // The window's first paint (fonts, pictures, the banner) is start-up, not
  // found files: the longest stretches count from the beat after it.
  FirstPaint firstPaint;
  wizard->installEventFilter(&firstPaint);
  bool counting = false;
  qint64 shownAt = -1;
  QObject::connect(&heartbeat, &QTimer::timeout, [&] {
    const qint64 now = wall.elapsed();
    const ThreadUsage usage = ThreadUsage::now();
    if (!counting) {
      counting = firstPaint.seen;
      if (counting)
        shownAt = now;
      lastBeat = now;
      lastBeatUsage = usage;
      return;
    }
    longestCpu = std::max(longestCpu, (usage - lastBeatUsage).cpuMs);
    if (now - lastBeat > longestBusy) {
      longestBusy = now - lastBeat;
      longestBusyAt = now;
    }
    if (now - lastBeat > kTargetBusyMs)
      longStretches.append({now, now - lastBeat, usage - lastBeatUsage, wizard->job().foundFiles.size()});
    lastBeat = now;
    lastBeatUsage = usage;
  });

  // A watcher thread clicks Pause once half the files are found, and Resume
  // a second later, as a user would.
  std::atomic<qint64> pausePostedAt{-1};
  std::atomic<qint64> pauseHandledAt{-1};
  std::atomic<int> foundAtPause{0};
  std::atomic<bool> done{false};
  QThread *watcher = QThread::create([&] {
    while (!done && wizard->job().foundFiles.size() < files / 2)
      QThread::msleep(1);
    if (done)
      return;
    pausePostedAt = wall.elapsed();
    QMetaObject::invokeMethod(page, [&] {
      pauseHandledAt = wall.elapsed();
      page->OnPauseBtn();
      foundAtPause = wizard->job().foundFiles.size();
    });
    QThread::msleep(1000);
    QMetaObject::invokeMethod(page, [&] { page->OnPauseBtn(); });
  });

  bool folderShown = false;
  QTimer showFolder;
  showFolder.setInterval(50);
  QObject::connect(&showFolder, &QTimer::timeout, [&] {
    if (folderShown)
      return;
    if (QTreeWidgetItem *first = page->ui.m_dirList->firstFolderWithFiles()) {
      page->ui.m_dirList->showFolder(first);
      folderShown = true;
    }
  });

  qint64 finishedAt = -1;
  QObject::connect(wizard->recoveryThread(), &RdkRecoveryThread::FinishScanningInThread, [&] {
    finishedAt = wall.elapsed();
    QTimer::singleShot(0, &app, &QCoreApplication::quit);
  });

  wall.start();
  heartbeat.start();
  showFolder.start();
  watcher->start();
  wizard->show();
  app.exec();
  done = true;
  watcher->wait();
  delete watcher;

  const int found = wizard->job().foundFiles.size();
  std::printf("image: %s (%.1f MiB)\n", qPrintable(image), size / 1048576.0);
  std::printf("files found: %d in %.2f s\n", found, finishedAt / 1000.0);
  std::printf("window painted first at %.2f s\n", shownAt / 1000.0);
  std::printf("longest GUI-busy stretch after that: %lld ms (at %.2f s)\n", static_cast<long long>(longestBusy),
              longestBusyAt / 1000.0);
  for (const Stretch &stretch : longStretches)
    std::printf("  busy %lld ms (%lld ms on a processor, slept %ld times, preempted %ld times), ending at %.2f s, "
                "%d files found by then\n",
                static_cast<long long>(stretch.busy), static_cast<long long>(stretch.usage.cpuMs),
                stretch.usage.sleeps, stretch.usage.preemptions, stretch.at / 1000.0, stretch.found);
  std::printf("longest stretch on a processor: %lld ms\n", static_cast<long long>(longestCpu));
  if (pausePostedAt >= 0)
    std::printf("pause click handled after: %lld ms (posted at %.2f s, %d files found by then)\n",
                static_cast<long long>(pauseHandledAt - pausePostedAt), pausePostedAt / 1000.0, int(foundAtPause));
  std::printf("clock shown: %d s, wall time of the scan: %.1f s (1 s paused)\n", page->usedSeconds(),
              finishedAt / 1000.0);
  wizard->reject();
  delete wizard;
  return 0;
}
