#include "gui/message_helper.h"

#include <QDir>
#include <QLabel>
#include <QMessageBox>
#include <QUrl>

#include "engine/app_folder.h"
#include "engine/volume.h"
#include "gui/interaction_hooks.h"
#include "gui/volume_view_item.h"

namespace {

struct BoxLook {
  UiBoxKind kind;
  QMessageBox::Icon icon;
  QString title;
  QString text;
  QMessageBox::StandardButtons buttons;
};

int runBox(const BoxLook &look, const QString &informative, const QString &detail, QWidget *parent)
{
  uiHooks().alert(parent, 5000);
  QMessageBox box(parent);
  box.setWindowModality(Qt::ApplicationModal);
  box.setWindowTitle(look.title);
  box.setIcon(look.icon);
  box.setText(look.text);
  box.setInformativeText(informative);
  // Texts carry file and volume names read off a disk: a name such as "<b>x.jpg" must show as written.
  box.setTextFormat(Qt::PlainText);
  for (QLabel *label : box.findChildren<QLabel *>())
    if (label->text() == informative)
      label->setTextFormat(Qt::PlainText);
  box.setStandardButtons(look.buttons);
  box.setDefaultButton(QMessageBox::Ok);
  box.setEscapeButton(look.buttons.testFlag(QMessageBox::Cancel) ? QMessageBox::Cancel : QMessageBox::Ok);
  if (!detail.isEmpty())
    box.setDetailedText(detail);
  return uiHooks().execMessageBox(box, look.kind);
}

}  // namespace

int RdkDRMessageHelper::showNote(const QString &text, QWidget *parent)
{
  return runBox({UiBoxKind::Note, QMessageBox::Information, tr("Note!"), tr("Please note:\t\t\t\t"),
                 QMessageBox::Ok},
                text, QString(), parent);
}

int RdkDRMessageHelper::showWarning(const QString &text, QWidget *parent)
{
  return runBox({UiBoxKind::Warning, QMessageBox::Warning, tr("Warning!"), tr("Please note:\t\t\t\t"),
                 QMessageBox::Ok},
                text, QString(), parent);
}

int RdkDRMessageHelper::showError(const QString &text, const QString &detail, QWidget *parent)
{
  return runBox({UiBoxKind::Error, QMessageBox::Critical, tr("Error!"), tr("An Error has been detected.\t\t\t\t"),
                 QMessageBox::Ok | QMessageBox::Cancel},
                tr("Reason : ") + text, detail, parent);
}

int RdkDRMessageHelper::askQuestion(const QString &text, QWidget *parent)
{
  return runBox({UiBoxKind::Question, QMessageBox::Question, tr("Note!"), tr("Please note:\t\t\t\t"),
                 QMessageBox::Ok | QMessageBox::Cancel},
                text, QString(), parent);
}

QString RdkDRMessageHelper::fileSystemName(int code)
{
  switch (code) {
  case 1:
    return QStringLiteral("FAT12");
  case 2:
    return QStringLiteral("FAT16");
  case 3:
    return QStringLiteral("FAT32");
  case 4:
    return QStringLiteral("NTFS");
  case -1:
    return tr("Invalid");
  default:
    return tr("RAW");
  }
}

QString RdkDRMessageHelper::sizeToText(quint64 bytes, int precision)
{
  const double value = static_cast<double>(bytes);
  const double kilo = 1024.0;
  struct Unit {
    double scale;
    const char *format;
  };
  static const Unit units[] = {
      {kilo * kilo * kilo * kilo, QT_TR_NOOP("%1 TB")}, {kilo * kilo * kilo, QT_TR_NOOP("%1 GB")},
      {kilo * kilo, QT_TR_NOOP("%1 MB")},                {kilo, QT_TR_NOOP("%1 KB")},
      {1.0, QT_TR_NOOP("%1 bytes")},
  };
  for (const Unit &unit : units) {
    if (value >= unit.scale || unit.scale == 1.0)
      return tr(unit.format).arg(value / unit.scale, 0, 'f', precision);
  }
  return QString();
}

QString RdkDRMessageHelper::secondsToText(uint seconds)
{
  return QString::asprintf("%02u:%02u:%02u", seconds / 3600, (seconds % 3600) / 60, seconds % 60);
}

QString RdkDRMessageHelper::volumeDisplayName(const RdkVolumeViewItem *item)
{
  if (item == nullptr)
    return QString();
  // A name read off a disk may hold "%1": every text is filled in one step.
  const QString label = shownLabel(item->name());
  switch (item->kind()) {
  case 2: {
    // One name: the size has a column of its own.
    const auto *disk = dynamic_cast<const DiskVolume *>(item->volume());
    const bool readOnly = disk != nullptr && disk->readOnly();
    return tr("Disk") + QLatin1Char(' ') + item->name() + (readOnly ? QLatin1Char(' ') + tr("(RO)") : QString());
  }
  case 1:
    return QStringLiteral("(%2) [%1]").arg(label, shownRootText(item->rootText()));
  case 3:
    return QStringLiteral("(%1)").arg(label);
  default:
    return QString();
  }
}

QString RdkDRMessageHelper::shownLabel(const QString &label)
{
  return label.isEmpty() || label == QLatin1String("no label") ? tr("no label") : label;
}

QString RdkDRMessageHelper::shownRootText(const QString &rootText)
{
  return rootText == QLatin1String(kNoLetter) ? tr("No Letter") : rootText;
}

QString RdkDRMessageHelper::appDirPath()
{
  return QDir::fromNativeSeparators(applicationFolder());
}

QString RdkDRMessageHelper::windowsDirPath()
{
  return QDir::rootPath();
}

bool RdkDRMessageHelper::openUrl(const QString &url)
{
  uiHooks().openUrl(QUrl(url));
  return true;
}
