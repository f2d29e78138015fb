// Writes N small recovered files into one folder through the shared output,
// once all under one name and once under N different names, and prints the
// seconds each took:
//
//   output_names_bench FOLDER [N]
//
// "same_seconds=..." and "distinct_seconds=..."; N is 8000 unless given.
#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QStringList>

#include <cstdio>

#include "engine/recovered_file_output.h"

namespace {

// Seconds to write `count` files into `folder`; -1 when one failed.
double writeFiles(const QString &folder, int count, bool sameName)
{
  RecoveredFileNames names;
  QElapsedTimer timer;
  timer.start();
  for (int i = 0; i < count; i++) {
    const QString name = sameName ? QStringLiteral("photo.jpg") : QStringLiteral("photo%1.jpg").arg(i, 6, 10, QLatin1Char('0'));
    RecoveredFileOutput output(folder + QLatin1Char('/') + name, names);
    if (!output.open() || !output.finish(output.file()->write("0123456789") == 10)) {
      fprintf(stderr, "output_names_bench: cannot write %s in %s\n", qPrintable(name), qPrintable(folder));
      return -1;
    }
  }
  return static_cast<double>(timer.nsecsElapsed()) / 1e9;
}

}  // namespace

int main(int argc, char **argv)
{
  QCoreApplication app(argc, argv);
  const QStringList arguments = app.arguments();
  if (arguments.size() < 2 || arguments.size() > 3) {
    fprintf(stderr, "usage: output_names_bench FOLDER [N]\n");
    return 2;
  }
  const int count = arguments.size() == 3 ? arguments[2].toInt() : 8000;
  const QDir out(arguments[1]);
  const QString same = out.filePath(QStringLiteral("same"));
  const QString distinct = out.filePath(QStringLiteral("distinct"));
  if (count <= 0 || !QDir().mkpath(same) || !QDir().mkpath(distinct)) {
    fprintf(stderr, "output_names_bench: cannot make folders in %s\n", qPrintable(arguments[1]));
    return 1;
  }
  const double sameSeconds = writeFiles(same, count, true);
  const double distinctSeconds = writeFiles(distinct, count, false);
  if (sameSeconds < 0 || distinctSeconds < 0)
    return 1;
  printf("files=%d\n", count);
  printf("same_seconds=%.3f\n", sameSeconds);
  printf("distinct_seconds=%.3f\n", distinctSeconds);
  return 0;
}
