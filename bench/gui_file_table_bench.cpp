// Fills the file table with 100 000 files and sorts it by each column,
// printing the seconds taken. The fill runs in batches with the event loop
// turning between them; the longest batch is how long the window would stop
// answering.
#include <QApplication>
#include <QElapsedTimer>
#include <QHeaderView>

#include <algorithm>
#include <cstdio>

#include "engine/vfs_tree.h"
#include "gui/file_table_widget.h"
#include "gui/resource_bundle.h"

int main(int argc, char **argv)
{
  // Must come before QApplication is built, which picks the platform plugin from this variable; a
  // value already set is kept.
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
    qputenv("QT_QPA_PLATFORM", "offscreen");
  QApplication app(argc, argv);
  initResourceBundle();
  constexpr int kFiles = 100000;
  constexpr int kBatch = 2000;

  // The folder is built outside the timed part. It is declared before the table and so outlives
  // it, which matters because rows are given pointers to its files.
  VFSDirNode folder(QStringLiteral("Documents"), nullptr);
  const QDateTime start = QDateTime::fromString(QStringLiteral("2015-01-01 00:00:00"), Qt::ISODate);
  for (int index = 0; index < kFiles; index++) {
    // Widened before multiplying, as the product exceeds 32 bits.
    const quint64 size = (static_cast<quint64>(index) * 2654435761u) % 50000000;
    // 7919 shares no factor with 100000, so every name occurs once but out of order: index 1 gives
    // f007919.jpg, index 13 gives f002947.jpg.
    folder.appendFile(VFSFileNode(QStringLiteral("f%1.jpg").arg((index * 7919) % kFiles, 6, 10, QLatin1Char('0')),
                                  &folder, 100, start.addSecs((static_cast<qint64>(index) * 104729) % 300000000), size,
                                  static_cast<quint64>(index) * 4096, 0, 0, nullptr, 0));
  }

  RdkFastTableWidget table;
  table.resize(800, 600);
  table.show();

  QElapsedTimer total;
  total.start();
  qint64 longestBatch = 0;
  table.setSortingEnabled(false);
  for (int first = 0; first < kFiles; first += kBatch) {
    QElapsedTimer batch;
    batch.start();
    for (int index = first; index < std::min(first + kBatch, kFiles); index++) {
      VFSFileNode *file = folder.fileAt(index);
      table.addFileRow(QString(), file->name, file->modificationTime, file->size, file);
    }
    // Read before the events are processed, so a batch's time covers adding rows only, while the
    // total includes both.
    longestBatch = std::max(longestBatch, batch.elapsed());
    app.processEvents();
  }
  const double fill = total.elapsed() / 1000.0;
  // Switched on after the fill time is taken, so any sorting this starts is not counted in it.
  table.setSortingEnabled(true);
  std::printf("fill %d rows in batches of %d: %.3f s (longest batch %.3f s)\n", kFiles, kBatch, fill,
              longestBatch / 1000.0);

  const char *names[] = {"tick", "name", "time", "size"};
  for (int column = 0; column < 4; column++) {
    QElapsedTimer sort;
    sort.start();
    table.sortItems(column, Qt::AscendingOrder);
    // Inside the timing, so that work the sort leaves to the event loop counts too.
    app.processEvents();
    std::printf("sort by %s: %.3f s\n", names[column], sort.elapsed() / 1000.0);
  }

  QElapsedTimer whole;
  whole.start();
  // Starts with the table still filled and sorted from the steps above, and loads the whole folder
  // in one call.
  table.showFolderFiles(&folder.tree(), folder.id());
  app.processEvents();
  std::printf("showFolderFiles of %d files at once: %.3f s\n", kFiles, whole.elapsed() / 1000.0);
  return 0;
}
