// The program's one window: the menu of the four tasks, the language choice,
// About and Help, and, while a task runs, that task's wizard in place of the menu.
#pragma once

#include <QImage>
#include <QMainWindow>
#include <QPoint>
#include <QStringList>

#include <memory>

#include "ui_main_frame.h"

class QSettings;
class QTranslator;
class RdkDataRecoveryWizard;
class SingleInstanceLock;

class MainFrame : public QMainWindow {
  Q_OBJECT

public:
  explicit MainFrame(QWidget *parent = nullptr);
  ~MainFrame() override;

  // The rest of the start-up; false when the program must not run.
  bool init();

  int language() const { return m_language; }
  const QString &languageCode() const { return m_langCode; }
  int languageIndex() const { return m_langIndex; }
  const QString &homePageUrl() const { return m_homePageUrl; }
  RdkDataRecoveryWizard *currentWizard() const { return m_currentWizard; }
  Ui::GUI_DataRecoveryClass &form() { return ui; }

  // The path of "Setting.ini".
  static QString settingsPath();

public slots:
  void onStartRecoverFiles();
  void onStartRecoverPhotos();
  void onStartRecoverPartition();
  void onStartImageCreation();
  void onReturnFromWizard();
  void onChangeLang(int row);
  void onAboutBtn();
  void onHelpBtn();

protected:
  bool eventFilter(QObject *watched, QEvent *event) override;
  void mousePressEvent(QMouseEvent *event) override;
  void mouseReleaseEvent(QMouseEvent *event) override;
  void mouseMoveEvent(QMouseEvent *event) override;
  void paintEvent(QPaintEvent *event) override;
  void closeEvent(QCloseEvent *event) override;

private:
  void startTask(const char *title, const QString &picture, int mode);
  void showLanguagePictures(const QString &code);
  void showCompanyLink();

  QSettings *m_settings = nullptr;
  Ui::GUI_DataRecoveryClass ui;
  RdkDataRecoveryWizard *m_currentWizard = nullptr;
  QPoint m_dragOffset;
  bool m_dragging = false;
  QTranslator *m_translator = nullptr;
  QTranslator *m_qtTranslator = nullptr;
  QImage m_background;
  QString m_homePageUrl;
  QString m_langCode;
  int m_langIndex = 0;
  QStringList m_langCodes;
  int m_language = 0;
  std::unique_ptr<SingleInstanceLock> m_instance;
  bool m_formBuilt = false;
};
