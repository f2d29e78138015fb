// The results page's file list: the files of one folder with a tick, an icon,
// the name, the modification time and the size, in a list mode or a
// thumbnail mode with tall rows.
#pragma once

#include <QTableWidget>

class RdkCustomHeader;
class RecoveryEngine;
class VFSDirNode;
class VFSFileNode;

class RdkFastTableWidget : public QTableWidget {
  Q_OBJECT
public:
  enum Column { TickColumn = 0, NameColumn = 1, TimeColumn = 2, SizeColumn = 3 };
  static constexpr int kListRowHeight = 20;
  static constexpr int kThumbnailRowHeight = 148;
  // Previews read at most this much of a file.
  static constexpr quint64 kPreviewLimit = 0xA00000;

  explicit RdkFastTableWidget(QWidget *parent = nullptr);

  RdkCustomHeader *checkBoxHeader() const { return header_; }
  bool isThumbnailMode() const { return thumbnailMode_; }

  void addFileRow(const QString &folderPath, const QString &name, const QDateTime &modificationTime,
                  quint64 size, VFSFileNode *file);
  void showFolderFiles(VFSDirNode *folder);
  void setScanEngine(RecoveryEngine *engine) { scanEngine_ = engine; }
  void setPaused(bool paused) { paused_ = paused; }

  VFSFileNode *fileAt(int row) const;

  // 1 picture, 0 text, 2 media, 3 anything else (shown as hex).
  static int previewKind(const QString &name);
  static quint64 previewLength(quint64 size) { return size > kPreviewLimit - 1 ? kPreviewLimit : size; }

signals:
  void selectAllFiles(bool checked);
  void ChangeFileListViewModeDisplay(int mode);

public slots:
  void onChangeToThumbnailMode();
  void onChangeToListMode();
  void onScrollOnVertical(int value);
  void onSelectAll(bool checked);
  void scrollbarRangeChanged(int min, int max);

private:
  void setRowHeights(int height);

  RdkCustomHeader *header_;
  RecoveryEngine *scanEngine_ = nullptr;
  bool paused_ = false;
  bool thumbnailMode_ = false;
  bool automaticThumbnailMode_ = false;
  bool restoreAfterListSwitch_ = false;
  bool restoreAfterThumbnailSwitch_ = false;
  int scrollMaximum_ = 0;
  QTableWidgetItem *anchorItem_ = nullptr;
};
