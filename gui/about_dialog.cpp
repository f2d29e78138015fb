/*
 * Fills the About box at construction: the language picks the home page address, then both link
 * labels are written and OK closes the dialog.
 */
#include "gui/about_dialog.h"

#include <QUrl>

#include "gui/product_info.h"

RdkAboutDlg::RdkAboutDlg(QWidget *parent, int language) : QDialog(parent)
{
  ui.setupUi(this);
  const QString home =
      QString::fromLatin1(language == kLanguageJapanese ? kHomePageUrlJapanese : kHomePageUrl);
  // The two-argument arg fills both places in one pass, so a percent sequence inside the address
  // is not substituted again.
  ui.label->setText(QCoreApplication::translate(
                        "RdkAboutDlgClass",
                        "<p><a href=\"%1\"><span style=\" text-decoration: underline; color:#0000ff;\">%2</span></a></p>")
                        .arg(home, QUrl(home).host()));
  const QString mail = QString::fromLatin1(kSupportMail);
  ui.label_2->setText(
      QStringLiteral("<p><a href=\"mailto:%1\"><span style=\" text-decoration: underline; color:#0000ff;\">%1</span></a></p>")
          .arg(mail));
  connect(ui.aboutOKButton, &QPushButton::clicked, this, &QDialog::accept);
}
