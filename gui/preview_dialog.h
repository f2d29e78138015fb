// Shows the first bytes of a found file before it is recovered: as a
// picture, as text, as a hex dump, or played as audio or video.
#pragma once

#include <QDialog>
#include <QGraphicsScene>
#include <QSize>

#include <phonon/phononnamespace.h>

#include "ui_preview_dialog.h"

class QBuffer;
class QByteArray;

class RdkDlgPreview : public QDialog {
  Q_OBJECT

public:
  enum Kind { TextKind = 0, PictureKind = 1, MediaKind = 2, HexKind = 3 };
  // The hex view shows at most this much.
  static constexpr quint64 kHexLimit = 51200;
  static constexpr int kPictureWidth = 600;
  static constexpr int kPictureHeight = 400;

  RdkDlgPreview(QWidget *parent, const QString &fileName, quint64 size, int kind);
  // Stops and lets go of any media before the bytes it plays are freed.
  ~RdkDlgPreview() override;

  // Shows the bytes by the dialog's kind; false when a picture cannot be
  // decoded, and for an unknown kind. The bytes are not kept, except a copy
  // for the media player.
  bool showPreview(const char *data, quint64 length);
  // Loads a picture file at its own size; false when it is no picture.
  bool showPictureFile(const QString &path);

  int kind() const { return kind_; }
  // The size a decoded picture of `size` is shown at.
  static QSize shownPictureSize(const QSize &size);
  // Sixteen bytes a line: offset, bytes in hex, a tab, the bytes as characters.
  static QString hexText(const char *data, quint64 length);

  Ui::RdkDlgPreviewClass ui;

public slots:
  // While media plays: stops it and clears the media object.
  void clearPreviewedBuffer();
  void stateChanged(Phonon::State newState, Phonon::State oldState);

protected:
  void showEvent(QShowEvent *event) override;
  void closeEvent(QCloseEvent *event) override;

private:
  bool mediaPlaying() const;
  // The picture at its own size, as the scene's whole rectangle.
  void showInScene(const QImage &picture);
  // Shrinks the view of a picture larger than the room the view has.
  void fitPicture();
  // Detaches the player from the copy it reads, then frees the copy.
  void releaseMedia();

  QGraphicsScene scene_;
  int kind_;
  QByteArray *mediaBytes_ = nullptr;
  QBuffer *mediaBuffer_ = nullptr;
  bool closing_ = false;
};
