/*
 * Gives each step of a test to the GUI thread in one of two ways. Lookups and plain typing block
 * until they are done, while clicks and single keys are queued, since they may open a modal window
 * that keeps its own loop running. The steps for dialogs build on both: wait for the window, read
 * it, save a picture, send the input, then poll until another window or none is on top.
 */
#include "tests/end_to_end/gui_driver.h"

#include <QAbstractButton>
#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFileDialog>
#include <QLineEdit>
#include <QMessageBox>
#include <QPixmap>
#include <QScreen>
#include <QStyle>
#include <QStyleOptionViewItem>
#include <QTest>
#include <QThread>
#include <QTreeWidget>

GuiDriver::GuiDriver(const QString &screenshotFolder) : folder_(screenshotFolder)
{
  QDir(folder_).removeRecursively();
  QDir().mkpath(folder_);
}

// The caller is held until `work` ends, so lambdas may capture its locals by reference. A blocking
// call queued to its own thread would deadlock.
void GuiDriver::onGui(const std::function<void()> &work)
{
  // A condition asked on the GUI thread may look things up through here too.
  if (QThread::currentThread() == qApp->thread())
    work();
  else
    QMetaObject::invokeMethod(qApp, work, Qt::BlockingQueuedConnection);
}

bool GuiDriver::waitFor(const std::function<bool()> &condition, int milliseconds)
{
  QElapsedTimer timer;
  timer.start();
  for (;;) {
    bool done = false;
    onGui([&] { done = condition(); });
    if (done)
      return true;
    // The time is checked after the condition, so even a limit of 0 asks at least once.
    if (timer.elapsed() > milliseconds)
      return false;
    QThread::msleep(50);
  }
}

QString GuiDriver::shot(const QString &name)
{
  // The counter rises first and is padded to two digits: a first shot named "start" becomes
  // "01-start.png".
  const QString path = QStringLiteral("%1/%2-%3.png").arg(folder_).arg(++shots_, 2, 10, QLatin1Char('0')).arg(name);
  // What the last input changed is drawn first: every window is on the
  // screen and the paint requests it posted are handled before the grab,
  // which the X server answers after the drawing sent ahead of it.
  onGui([&] {
    for (QWidget *window : QApplication::topLevelWidgets())
      if (window->isVisible())
        QTest::qWaitForWindowExposed(window, 5000);
    QApplication::processEvents();
    QCoreApplication::sendPostedEvents();
    QGuiApplication::primaryScreen()->grabWindow(0).save(path);
  });
  return path;
}

void GuiDriver::post(const std::function<void()> &input)
{
  QMetaObject::invokeMethod(qApp, input, Qt::QueuedConnection);
  // An empty call queued behind the input comes back once the input was
  // handled, or once a modal window it opened runs its own loop.
  onGui([] {});
}

void GuiDriver::click(QAbstractButton *button)
{
  // The pointer is captured by value because this method can return while the click is still
  // running beneath a modal window's loop.
  post([button] { QTest::mouseClick(button, Qt::LeftButton); });
}

void GuiDriver::clickAt(QWidget *widget, const QPoint &position)
{
  post([widget, position] { QTest::mouseClick(widget, Qt::LeftButton, {}, position); });
}

void GuiDriver::type(QLineEdit *edit, const QString &text)
{
  // With an empty `text` the old content stays, merely selected.
  onGui([&] {
    QTest::mouseClick(edit, Qt::LeftButton);
    QTest::keyClick(edit, Qt::Key_A, Qt::ControlModifier);
    QTest::keyClicks(edit, text);
  });
}

void GuiDriver::pressKey(QWidget *widget, int key)
{
  post([widget, key] { QTest::keyClick(widget, Qt::Key(key)); });
}

QString GuiDriver::answerBox(const QString &name, int button, int milliseconds)
{
  QMessageBox *box = waitForModal<QMessageBox>(milliseconds);
  if (box == nullptr)
    return QString();
  QString text;
  QAbstractButton *answer = nullptr;
  onGui([&] {
    text = box->informativeText().isEmpty() ? box->text() : box->informativeText();
    answer = box->button(QMessageBox::StandardButton(button));
  });
  shot(name);
  // The picture is already saved here, so a box without the wanted button still leaves one, and
  // stays open.
  if (answer == nullptr)
    return QString();
  click(answer);
  // The box may be gone after the click, so its pointer is only compared.
  waitFor([box] { return activeModal() != box; });
  return text;
}

bool GuiDriver::chooseFile(const QString &name, const QString &path)
{
  QFileDialog *chooser = waitForModal<QFileDialog>();
  if (chooser == nullptr)
    return false;
  QLineEdit *edit = nullptr;
  onGui([&] { edit = chooser->findChild<QLineEdit *>(QStringLiteral("fileNameEdit")); });
  if (edit == nullptr)
    return false;
  type(edit, path);
  shot(name);
  pressKey(edit, Qt::Key_Return);
  // Also true when another modal window, such as a question, opens over the chooser.
  return waitFor([chooser] { return activeModal() != chooser; });
}

void GuiDriver::tick(QTreeWidget *tree, QTreeWidgetItem *item)
{
  QPoint box;
  onGui([&] {
    tree->scrollToItem(item);
    QStyleOptionViewItem option;
    option.initFrom(tree->viewport());
    option.rect = tree->visualItemRect(item);
    // Without this feature the style reserves no room for a check box.
    option.features |= QStyleOptionViewItem::HasCheckIndicator;
    box = tree->style()->subElementRect(QStyle::SE_ItemViewItemCheckIndicator, &option, tree).center();
  });
  clickAt(tree->viewport(), box);
}

QWidget *GuiDriver::activeModal()
{
  return QApplication::activeModalWidget();
}

QWidget *GuiDriver::findWidget(const char *className, const QString &objectName)
{
  // `inherits` accepts subclasses too, and hidden widgets are passed over.
  for (QWidget *widget : QApplication::allWidgets())
    if (widget->isVisible() && widget->inherits(className) &&
        (objectName.isEmpty() || widget->objectName() == objectName))
      return widget;
  return nullptr;
}
