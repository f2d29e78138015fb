// Drives the real windows from a thread of its own, as a person at the
// screen would: it waits for what the screen shows, clicks and types, and
// saves a picture of the screen at each step. Every look at a widget and
// every input runs on the GUI thread; a click that opens a modal window is
// posted, so the driver goes on while that window's own loop runs.
#pragma once

#include <QPoint>
#include <QString>
#include <QWidget>

#include <functional>

class QAbstractButton;
class QLineEdit;
class QMessageBox;
class QTreeWidget;
class QTreeWidgetItem;

class GuiDriver {
public:
  explicit GuiDriver(const QString &screenshotFolder);

  // Runs `work` on the GUI thread and waits until it is done.
  void onGui(const std::function<void()> &work);
  // Whether `condition`, asked on the GUI thread every 50 ms, became true in time.
  bool waitFor(const std::function<bool()> &condition, int milliseconds = 60000);

  // Saves the whole screen as "<number>-<name>.png"; answers the file's path.
  QString shot(const QString &name);

  // A left click in the middle of the button; posted, so a modal window it opens does not hold the driver.
  void click(QAbstractButton *button);
  void clickAt(QWidget *widget, const QPoint &position);
  // Clicks into the line edit, selects what it holds and types `text` over it.
  void type(QLineEdit *edit, const QString &text);
  void pressKey(QWidget *widget, int key);

  // The modal window on top, once one of this type is up; null when none came.
  template <class T>
  T *waitForModal(int milliseconds = 60000)
  {
    T *found = nullptr;
    waitFor([&] { return (found = qobject_cast<T *>(activeModal())) != nullptr; }, milliseconds);
    return found;
  }
  // Waits for a message box, saves a picture of it, and answers it with
  // `button`; its informative text (or main text) is returned, empty when no box came.
  QString answerBox(const QString &name, int button, int milliseconds = 60000);
  // Chooses `path` in the file chooser that is up (types it and presses Enter).
  bool chooseFile(const QString &name, const QString &path);

  // Ticks the item's check box with a click on it.
  void tick(QTreeWidget *tree, QTreeWidgetItem *item);

  // The first visible widget of that type and object name (any name when empty).
  template <class T>
  T *find(const QString &objectName = QString())
  {
    T *found = nullptr;
    onGui([&] { found = qobject_cast<T *>(findWidget(T::staticMetaObject.className(), objectName)); });
    return found;
  }

private:
  // Posts the input to the GUI thread and returns once it was handled, or
  // once a modal window it opened runs its own loop.
  void post(const std::function<void()> &input);
  static QWidget *activeModal();
  static QWidget *findWidget(const char *className, const QString &objectName);

  QString folder_;
  int shots_ = 0;
};
