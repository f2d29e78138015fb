// The wizard of a task with its banner: the task picture over the side
// picture, and the task's title below it, one word per line.
#pragma once

#include <QPixmap>
#include <QString>
#include <QWizard>

class RdkWizardBase : public QWizard {
  Q_OBJECT

public:
  RdkWizardBase(const QString &picturePath, const QString &title, QWidget *parent = nullptr);

  // Draws the banner; `finalFont`, when given, receives the font the words were drawn in.
  static QPixmap paintBanner(const QString &picturePath, const QString &title, QFont *finalFont = nullptr);

protected:
  QPixmap m_banner;
  QString m_title;
  QString m_picturePath;
};
