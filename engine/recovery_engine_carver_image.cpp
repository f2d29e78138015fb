// Copying the engine's partition into an image file, with progress, the
// copy's closing message, and stop and pause.
#include "engine/recovery_engine_carver.h"

#include <QCoreApplication>
#include <QStringList>

#include "disk/io/image_create.h"

namespace {

// The copy's closing texts, as the disk library words them; shown translated.
[[maybe_unused]] const char *const kImageTexts[] = {
    QT_TRANSLATE_NOOP("ImageCreation", "Can't create file!"),
    QT_TRANSLATE_NOOP("ImageCreation", "No space left for the file image.\nThe incomplete image was removed."),
    QT_TRANSLATE_NOOP("ImageCreation", "No space left for the file image.\nThe image is incomplete."),
    QT_TRANSLATE_NOOP("ImageCreation", "Incomplete image created:\nread errors have occured."),
    QT_TRANSLATE_NOOP("ImageCreation", "Incomplete image created."),
    QT_TRANSLATE_NOOP("ImageCreation", "Image created successfully,\nbut read errors have occured."),
    QT_TRANSLATE_NOOP("ImageCreation", "Image created successfully."),
};

QString shownText(const char *text)
{
  return QCoreApplication::translate("ImageCreation", text != nullptr ? text : "");
}

const quint64 kProgressEvery = 0x200000;  // 2 MiB
const quint64 kTailWithoutProgress = 0x100000;

int imageReport(const char *text, uint64_t errors, int code, uint64_t done, uint64_t total, void *user)
{
  auto *engine = static_cast<RecoveryEngineWin32Carver *>(user);
  if (engine->cancelRequested())
    engine->setStopped(true);
  if (engine->stopped() && code == 0)
    return 1;
  if (code == IMAGE_CREATE_FAILED) {
    emit engine->updateImageCreationProgressBar(100);
    emit engine->displayEngineMessageDlg(QStringList(shownText(text)), 3, false);
    return 0;
  }
  if (text != nullptr) {
    if (done == 0 && total == 0 && errors == 0 && code == 0)
      emit engine->updateImageCreationProgressBar(100);
    // A copy the target could not hold is a failure, not a note.
    emit engine->displayEngineMessageDlg(QStringList(shownText(text)), code == IMAGE_WRITE_FAILED ? 2 : 1, true);
    return 0;
  }
  if (total != 0 && done % kProgressEvery == 0 && total > done && total - done > kTailWithoutProgress)
    emit engine->updateImageCreationProgressBar(static_cast<int>(done * 100 / total));
  return 0;
}

}  // namespace

bool RecoveryEngineWin32Carver::createImage(const QString &imagePath)
{
  if (disk_ == nullptr || partition_ == nullptr)
    return false;
  const QByteArray path = imagePath.toLocal8Bit();
  // Only a copy that could be written counts: a failed one must not be
  // recorded as an image a later scan can use.
  return disk_image_create(disk_, partition_, path.constData(), imageReport, readGate(), this) == 0;
}
