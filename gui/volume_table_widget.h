// The list of disks, partitions, the opened image and the saved scan result
// on the volume page. The page decides which rows exist; this widget formats
// them and reports the row the user chose.
#pragma once

#include <QTableWidget>

#include <memory>
#include <vector>

class RdkVolumeViewItem;
class Volume;

class RdkDRVolumeTableWidget : public QTableWidget {
  Q_OBJECT

public:
  explicit RdkDRVolumeTableWidget(QWidget *parent = nullptr);
  ~RdkDRVolumeTableWidget() override;

  // Formats row `row` from the item (the table keeps it); false for a
  // negative row or a null item. `text` is not used.
  bool fillVolumes(int row, RdkVolumeViewItem *item, bool selectable, bool savedResult, const QString &text);
  bool clearVolumes();
  // Removes a row together with its item, keeping the saved-result row right.
  void removeVolumeRow(int row);

  // The volume of the current row, or null.
  Volume *currentVolume() const;
  Volume *volumeAt(int row) const;
  int savedResultRow() const { return m_savedResultRow; }

signals:
  void volumeSelectedSignal(bool partitionOrImage, bool savedResultRow, Volume *volume);

public slots:
  void volumeItemSelectedChanged();

private:
  int m_savedResultRow = -1;
  Volume *m_selectedVolume = nullptr;
  std::vector<std::unique_ptr<RdkVolumeViewItem>> m_items;
};
