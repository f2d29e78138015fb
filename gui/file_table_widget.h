// The results page's file list: the files of one folder with a tick, an icon,
// the name, the modification time and the size, in a list mode or a
// thumbnail mode with tall rows.
#pragma once

#include <QIcon>
#include <QPixmap>
#include <QTableWidget>

#include "engine/vfs_tree.h"
#include "gui/thumbnail_requests.h"

class RdkCustomHeader;
class RdkDynamicFileLoader;
class RdkStreamBufferAdapter;
class RecoveryEngine;
class RecoveryEngineTable;

class RdkFastTableWidget : public QTableWidget {
  Q_OBJECT
public:
  enum Column { TickColumn = 0, NameColumn = 1, TimeColumn = 2, SizeColumn = 3 };
  static constexpr int kListRowHeight = 20;
  static constexpr int kThumbnailRowHeight = 148;
  // Previews read at most this much of a file.
  static constexpr quint64 kPreviewLimit = 0xA00000;

  explicit RdkFastTableWidget(QWidget *parent = nullptr);
  // Stops the thumbnail threads (each ends between two files) and waits for them.
  ~RdkFastTableWidget() override;

  RdkCustomHeader *checkBoxHeader() const { return header_; }
  bool isThumbnailMode() const { return thumbnailMode_; }

  void addFileRow(const QString &folderPath, const QString &name, const QDateTime &modificationTime,
                  quint64 size, VFSFileNode *file);
  // Lists the folder's files; a folder the tree no longer holds lists none.
  void showFolderFiles(const VFSTree *tree, VFSFolderId folder);
  void setScanEngine(RecoveryEngine *engine) { scanEngine_ = engine; }
  // The engines of the job whose files the table lists; previews and
  // thumbnails read through them.
  void setEngines(RecoveryEngineTable *engines);
  // Empties the table and waits until its thumbnail loader holds no file
  // record and no engine. Call before the tree the table lists, or the
  // engines that found its files, go away; the next listing works as ever.
  void releaseFiles();

  // A new pipeline for the thumbnails of a new listing (thumbnail mode only).
  void restartThumbnailLoader();
  void startThumbnailWorkers();
  RdkStreamBufferAdapter *thumbnailAdapter() const { return adapter_; }
  RdkThumbnailRequests &thumbnailRequests() { return requests_; }
  // The picture of a row whose file gave no thumbnail.
  const QPixmap &placeholder() const { return placeholder_; }
  static QPixmap notPreviewedPicture();

  VFSFileNode *fileAt(int row) const;
  // Sets the column widths from the texts they show in the current language.
  void fitColumnsToTexts();

  // 1 picture, 0 text, 2 media, 3 anything else (shown as hex).
  static int previewKind(const QString &name);
  static quint64 previewLength(quint64 size) { return size > kPreviewLimit - 1 ? kPreviewLimit : size; }

signals:
  void selectAllFiles(bool checked);
  void ChangeFileListViewModeDisplay(int mode);

public slots:
  void onThumbnailCreated(int sourceSlot, int destinationSlot);
  void onChangeToThumbnailMode();
  void onChangeToListMode();
  void onScrollOnVertical(int value);
  void onRowDouleClick(int row, int column);
  void onSelectAll(bool checked);
  void scrollbarRangeChanged(int min, int max);

private:
  void setRowHeights(int height);
  RdkStreamBufferAdapter *newThumbnailAdapter();
  void dropThumbnailAdapter();

  RdkCustomHeader *header_;
  RdkStreamBufferAdapter *adapter_ = nullptr;
  RdkThumbnailRequests requests_;
  RdkDynamicFileLoader *loader_ = nullptr;
  QPixmap placeholder_;
  // Made once: an icon made from its file reads and decodes the picture.
  QIcon deletedFileIcon_;
  QIcon liveFileIcon_;
  RecoveryEngine *scanEngine_ = nullptr;
  RecoveryEngineTable *engines_ = nullptr;
  bool thumbnailMode_ = false;
  bool automaticThumbnailMode_ = false;
  bool restoreAfterListSwitch_ = false;
  bool restoreAfterThumbnailSwitch_ = false;
  int scrollMaximum_ = 0;
  QTableWidgetItem *anchorItem_ = nullptr;
};
