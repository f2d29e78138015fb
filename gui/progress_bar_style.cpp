/*
 * Returns one fixed style sheet: a rounded grey frame, and a background image for the chunk, busy
 * state included.
 */
#include "gui/progress_bar_style.h"

QString progressBarStyleSheet()
{
  return QStringLiteral(
      "QProgressBar { border: 1px solid grey; font: 87 9pt \"Arial Black\"; text-align: center; padding: 2px; "
      "border-radius: 7px; width: 15px; }\n"
      "QProgressBar::chunk, QProgressBar::chunk:indeterminate { background-image: url(:/Resources/bar.png); "
      "border-radius: 7px; border: 1px solid grey; }");
}
