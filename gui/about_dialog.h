// The About box: the program's picture and name, the owner's notice, and the
// links to the home page of the current language and to support.
#pragma once

#include <QDialog>

#include "ui_about_dialog.h"

class RdkAboutDlg : public QDialog {
  Q_OBJECT

public:
  RdkAboutDlg(QWidget *parent, int language);

  Ui::RdkAboutDlgClass ui;
};
