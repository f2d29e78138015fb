#include "gui/main_frame.h"

#include <QApplication>
#include <QCloseEvent>
#include <QFile>
#include <QMessageBox>
#include <QMouseEvent>
#include <QPainter>
#include <QSettings>
#include <QSplashScreen>
#include <QTranslator>
#include <QUrl>

#include <phonon/phononnamespace.h>

#include "engine/app_folder.h"
#include "engine/volume_manager.h"
#include "gui/about_dialog.h"
#include "gui/interaction_hooks.h"
#include "gui/language.h"
#include "gui/message_helper.h"
#include "gui/product_info.h"
#include "gui/recovery_wizard.h"
#include "gui/single_instance.h"
#include "gui/task_pages.h"

namespace {

const char *const kInstanceName = "Vorlen DataRecovery";
const char *const kLanguageKey = "Language";

// Which tip buttons each task button's hover shows, in the order
// recycle bin, android, deleted, memory card, formatted, photo, hard drive, notes.
struct HoverTips {
  bool shown[8];
  const char *notes;  // null: the notes text stays as it is
};

const HoverTips kHoverTips[4] = {
    {{true, true, true, true, false, false, false, false}, nullptr},
    {{false, true, false, true, false, true, false, false}, nullptr},
    {{false, false, false, false, true, false, true, true}, QT_TRANSLATE_NOOP("MainFrame", "A Deep Scan may take\n3+ hours or more.")},
    {{false, false, false, false, false, false, false, true}, QT_TRANSLATE_NOOP("MainFrame", "Create Drive Image - for backup purposes.")},
};

}  // namespace

QString MainFrame::settingsPath()
{
  return applicationFilePath(QStringLiteral("Setting.ini"));
}

MainFrame::MainFrame(QWidget *parent) : QMainWindow(parent)
{
  const QString path = settingsPath();
  if (QFile::exists(path)) {
    m_settings = new QSettings(path, QSettings::IniFormat, this);
    m_language = m_settings->value(QLatin1String(kLanguageKey), 0).toInt();
  } else {
    m_language = kLanguageEnglish;
    QFile file(path);
    if (file.open(QIODevice::ReadWrite | QIODevice::Text)) {
      file.write(QByteArray("Language=") + QByteArray::number(kLanguageEnglish));
      file.close();
    }
    m_settings = new QSettings(path, QSettings::IniFormat, this);
    m_settings->setValue(QLatin1String(kLanguageKey), kLanguageEnglish);
    m_settings->sync();
  }
  m_langCodes = QStringList{QStringLiteral("en"), QStringLiteral("ja")};
  const bool japanese = m_language == kLanguageJapanese;
  m_langCode = japanese ? QStringLiteral("ja") : QStringLiteral("en");
  m_homePageUrl = QString::fromLatin1(japanese ? kHomePageUrlJapanese : kHomePageUrl);
  m_langIndex = m_langCodes.indexOf(m_langCode);
  m_translator = new QTranslator(this);
  if (m_translator->load(translationPath(m_langCode)))
    QApplication::installTranslator(m_translator);
  m_qtTranslator = installQtTranslation(m_langCode, this);
}

MainFrame::~MainFrame()
{
  if (m_currentWizard != nullptr)
    m_currentWizard->cancelJobAndWait();
  QApplication::removeTranslator(m_translator);
}

bool MainFrame::init()
{
  m_instance = std::make_unique<SingleInstanceLock>(QString::fromLatin1(kInstanceName));
  if (!m_instance->acquire()) {
    setWindowIcon(QIcon(QStringLiteral(":/Resources/logo.png")));
    QMessageBox box(this);
    box.setText(tr("The program is running!"));
    uiHooks().execMessageBox(box, UiBoxKind::Plain);
    return false;
  }

  QSplashScreen splash(QPixmap(QStringLiteral(":/Resources/WinSplash.png")));
  splash.show();
  QFont font = QApplication::font();
  font.setWeight(QFont::Bold);
  QApplication::setFont(font);
  splash.showMessage(tr("Initializing, please wait..."), 0xC4, Qt::black);
  font.setWeight(QFont::Normal);
  QApplication::setFont(font);
  QApplication::processEvents();

  // The preview's player reports its state in this type across threads.
  qRegisterMetaType<Phonon::State>("Phonon::State");

  ui.setupUi(this);
  m_formBuilt = true;
  for (QPushButton *task : {ui.m_RecoverFiles, ui.m_RecoverPhotos, ui.m_RecoverPartition, ui.m_ImageCreation})
    task->installEventFilter(this);
  ui.m_icontipsframe->hide();
  // The tips keep their room while hidden: buttons that moved when the tips
  // came would leave the pointer, which hides the tips again, over and over.
  QSizePolicy tipsRoom = ui.m_icontipsframe->sizePolicy();
  tipsRoom.setRetainSizeWhenHidden(true);
  ui.m_icontipsframe->setSizePolicy(tipsRoom);
  setWindowIcon(QIcon(QStringLiteral(":/Resources/logo.png")));

  connect(ui.m_RecoverFiles, &QPushButton::clicked, this, &MainFrame::onStartRecoverFiles);
  connect(ui.m_RecoverPhotos, &QPushButton::clicked, this, &MainFrame::onStartRecoverPhotos);
  connect(ui.m_RecoverPartition, &QPushButton::clicked, this, &MainFrame::onStartRecoverPartition);
  connect(ui.m_ImageCreation, &QPushButton::clicked, this, &MainFrame::onStartImageCreation);
  connect(ui.m_langs, QOverload<int>::of(&QComboBox::activated), this, &MainFrame::onChangeLang);
  connect(ui.m_aboutButton, &QPushButton::clicked, this, &MainFrame::onAboutBtn);
  connect(ui.m_helpButton, &QPushButton::clicked, this, &MainFrame::onHelpBtn);
  m_currentWizard = nullptr;
  m_dragging = false;

  showLanguagePictures(m_langCode);
  ui.m_langs->addItem(QIcon(QStringLiteral(":/Resources/flag_us.png")), QStringLiteral("English"),
                      QStringLiteral("en"));
  ui.m_langs->addItem(QIcon(QStringLiteral(":/Resources/flag_ja.png")), QStringLiteral("日本語"),
                      QStringLiteral("ja"));
  ui.m_langs->setCurrentIndex(m_langIndex);
  showCompanyLink();
  m_background = QImage(QStringLiteral(":/Resources/bg.png"));
  splash.finish(this);
  return true;
}

void MainFrame::showLanguagePictures(const QString &code)
{
  ui.m_plzLb->setPixmap(QPixmap(QStringLiteral(":/Resources/labelMenu1_%1.png").arg(code)));
  ui.m_otherLb->setPixmap(QPixmap(QStringLiteral(":/Resources/labelMenu2_%1.png").arg(code)));
}

void MainFrame::showCompanyLink()
{
  ui.m_companylabel->setText(
      QCoreApplication::translate("GUI_DataRecoveryClass",
                                  "<p align=\"center\"><a href=\"%1\"><img src=\":/Resources/companyLogo.png\"/></a></p>")
          .arg(m_homePageUrl));
}

void MainFrame::startTask(const char *title, const QString &picture, int mode)
{
  if (m_currentWizard != nullptr) {
    // A wizard whose user chose to keep its job running stays.
    if (!m_currentWizard->close())
      return;
    m_currentWizard = nullptr;
  }
  ui.m_spacewidget->hide();
  auto *wizard = new RdkDataRecoveryWizard(picture, QCoreApplication::translate("QObject", title), this);
  wizard->setMode(mode);
  connect(wizard, &RdkDataRecoveryWizard::beforeClose, this, &MainFrame::onReturnFromWizard);
  m_currentWizard = wizard;
  addTaskPages(wizard, this);
  ui.m_mainMenuFrame->hide();
  ui.m_wholeWidgetLayout->insertWidget(1, wizard, 0);
  wizard->show();
}

void MainFrame::onStartRecoverFiles()
{
  startTask(QT_TRANSLATE_NOOP("QObject", "Files Recovery"), QStringLiteral(":/Resources/BtnFilesRec.png"),
            WizardModeFiles);
}

void MainFrame::onStartRecoverPhotos()
{
  startTask(QT_TRANSLATE_NOOP("QObject", "Photos Recovery"), QStringLiteral(":/Resources/BtnPhotos.png"),
            WizardModePhotos);
}

void MainFrame::onStartRecoverPartition()
{
  startTask(QT_TRANSLATE_NOOP("QObject", "Partition Recovery"), QStringLiteral(":/Resources/BtnPartLayoutRec.png"),
            WizardModePartition);
}

void MainFrame::onStartImageCreation()
{
  startTask(QT_TRANSLATE_NOOP("QObject", "Image Creation"), QStringLiteral(":/Resources/BtnImgCreate.png"),
            WizardModeImage);
}

void MainFrame::onReturnFromWizard()
{
  ui.m_mainMenuFrame->show();
  resize(width() - 1, height() - 1);
  m_currentWizard = nullptr;
  ui.m_bottomBar->show();
  ui.m_spacewidget->show();
}

void MainFrame::onChangeLang(int row)
{
  const QString code = ui.m_langs->itemData(row).toString();
  // The new translation replaces the old one only once it has loaded, so a
  // failed load leaves every text as it was.
  auto *translator = new QTranslator(this);
  if (translator->load(translationPath(code))) {
    QApplication::removeTranslator(m_translator);
    delete m_translator;
    m_translator = translator;
    QApplication::installTranslator(m_translator);
    // A translator removes itself when it goes.
    delete m_qtTranslator;
    m_qtTranslator = installQtTranslation(code, this);
    ui.retranslateUi(this);
    showLanguagePictures(code);
    m_homePageUrl = QString::fromLatin1(kHomePageUrlPattern).arg(code);
    showCompanyLink();
  } else {
    delete translator;
  }
  m_language = row == m_langCodes.indexOf(QStringLiteral("ja")) ? kLanguageJapanese : kLanguageEnglish;
  m_settings->setValue(QLatin1String(kLanguageKey), m_language);
  m_settings->sync();
}

void MainFrame::onAboutBtn()
{
  RdkAboutDlg about(this, m_language);
  uiHooks().execDialog(about);
}

void MainFrame::onHelpBtn()
{
  uiHooks().openUrl(QUrl::fromLocalFile(RdkDRMessageHelper::appDirPath() + QStringLiteral("/help/RdkDataRecHelp.chm")));
}

bool MainFrame::eventFilter(QObject *watched, QEvent *event)
{
  if (event->type() == QEvent::HoverEnter) {
    ui.m_icontipsframe->show();
    const QObject *tasks[4] = {ui.m_RecoverFiles, ui.m_RecoverPhotos, ui.m_RecoverPartition, ui.m_ImageCreation};
    QPushButton *tips[8] = {ui.m_recycelbinBtn, ui.m_andriodBtn, ui.m_deletedBtn, ui.m_mcardBtn,
                            ui.m_formattedBtn,  ui.m_photoBtn,   ui.m_harddriveBtn, ui.m_notesBtn};
    for (int task = 0; task < 4; task++) {
      if (watched != tasks[task])
        continue;
      for (int tip = 0; tip < 8; tip++)
        tips[tip]->setVisible(kHoverTips[task].shown[tip]);
      if (kHoverTips[task].notes != nullptr)
        ui.m_notesBtn->setText(tr(kHoverTips[task].notes));
    }
  } else if (event->type() == QEvent::HoverLeave) {
    ui.m_icontipsframe->hide();
  }
  return QMainWindow::eventFilter(watched, event);
}

void MainFrame::mousePressEvent(QMouseEvent *event)
{
  if (event->button() != Qt::LeftButton) {
    event->ignore();
    return;
  }
  m_dragOffset = event->globalPos() - frameGeometry().topLeft();
  m_dragging = true;
  event->accept();
}

void MainFrame::mouseMoveEvent(QMouseEvent *event)
{
  if ((event->buttons() & Qt::LeftButton) && m_dragging) {
    move(event->globalPos() - m_dragOffset);
    event->accept();
  }
}

void MainFrame::mouseReleaseEvent(QMouseEvent *event)
{
  m_dragging = false;
  event->accept();
}

void MainFrame::paintEvent(QPaintEvent *)
{
  QPainter painter(this);
  painter.setRenderHint(QPainter::Antialiasing);
  // The picture covers the whole window at any size: the window's texts are
  // white and need its dark ground, a maximised window too.
  painter.drawImage(rect(), m_background);
  painter.fillRect(rect(), QColor(184, 215, 228, 30));
  if (!m_formBuilt)
    return;
  const QColor panel(184, 215, 228, 100);
  painter.setPen(Qt::NoPen);
  painter.setBrush(panel);
  const QRect bottom(ui.m_bottomBar->mapTo(this, QPoint(0, 0)), ui.m_bottomBar->size());
  painter.drawRoundedRect(bottom, 6, 6);
  if (!ui.m_icontipsframe->isHidden()) {
    const QRect tips(ui.m_icontipsframe->mapTo(this, QPoint(0, 0)), ui.m_icontipsframe->size());
    painter.drawRoundedRect(tips, 6, 6);
  }
  if (ui.m_mainMenuFrame->isHidden() && m_currentWizard != nullptr) {
    const QPoint at = m_currentWizard->mapTo(this, QPoint(0, 0));
    painter.setBrush(Qt::white);
    painter.drawRoundedRect(QRect(at.x(), at.y(), width() - 2 * at.x() + 1, m_currentWizard->height()), 6, 6);
  }
}

void MainFrame::closeEvent(QCloseEvent *event)
{
  if (RdkDRMessageHelper::askQuestion(tr("Are you sure to exit Tarnbrook Data Recovery?"), this) != QMessageBox::Ok) {
    event->ignore();
    return;
  }
  // A job still running is stopped before anything it uses goes away.
  if (m_currentWizard != nullptr)
    m_currentWizard->cancelJobAndWait();
  event->accept();
}
