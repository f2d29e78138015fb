/*
 * Checks that the pictures, the animation and the translations under the ":/" resource prefix can
 * be found and decoded. One test goes through the names in kPictures and then reads the GIF by two
 * routes, another compares the sizes of chosen pictures with fixed values, and the last loads each
 * language and looks up one Japanese text. The tests share only the constant name list, so they
 * can run in any order.
 */
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QImage>
#include <QImageReader>
#include <QMovie>
#include <QTranslator>

namespace {

// Every picture the bundle lists, by the name the windows load it with.
const char *const kPictures[] = {
    "disk.png", "file16x16.png", "delfile16x16.png", "button-list-mode.png", "BtnPartLayoutRec.png",
    "Player Play.png", "max.png", "WinSplash.png", "flag_fr.png", "arrow_combox_hover.png", "flag_de.png",
    "WizardBanner.png", "driveImage.png", "logo.ico", "logo.png", "labelMenu2_fr.png", "labelMenu1_fr.png",
    "icon1.png", "icon1.ico", "icon2.png", "icon3.png", "icon4.png", "icon5.png", "icon6.png", "icon7.png",
    "flag_us.png", "pushpin.png", "labelMenu2_de.png", "labelMenu1_de.png", "labelMenu2_en.png",
    "labelMenu1_en.png", "bg.png", "flag_ja.png", "flag_it.png", "bar.png", "arrow_combox_normal.png",
    "expandicon.png", "BtnImgCreate.png", "labelMenu2_ja.png", "labelMenu1_ja.png", "labelMenu2_it.png",
    "labelMenu1_it.png", "Pause-Normal-icon.png", "classy.png", "Stop.png", "deep_scan.png", "BtnFilesRec.png",
    "companyLogo.png", "DiskResult.png", "button-image-mode.png", "lightning.png", "delExfolder16x16.png",
    "delUnfolder16x16.png", "BtnPhotos.png", "exfolder16x16.png", "tick-icon.png", "unfolder16x16.png",
};

TEST(ResourceBundle, EveryListedPictureLoads)
{
  EXPECT_EQ(std::size(kPictures), 57u);  // and the animation below: 58
  for (const char *name : kPictures) {
    const QImage image(QStringLiteral(":/Resources/") + QLatin1String(name));
    EXPECT_FALSE(image.isNull()) << name;
  }
  QMovie busy(QStringLiteral(":/Resources/progressAnimation.gif"));
  ASSERT_TRUE(busy.isValid());
  EXPECT_EQ(busy.frameCount(), 8);
  // Each frame decodes whole, and the animation moves.
  QImageReader reader(QStringLiteral(":/Resources/progressAnimation.gif"));
  QList<QImage> frames;
  // read() returns false when no further frame comes, which ends the loop. A frame that cannot be
  // decoded ends it early too, and the count below then shows it.
  for (QImage frame; reader.read(&frame);)
    frames.append(frame);
  ASSERT_EQ(frames.size(), 8);
  for (const QImage &frame : frames)
    EXPECT_EQ(frame.size(), QSize(20, 20));
  EXPECT_NE(frames[0], frames[1]);
}

TEST(ResourceBundle, PicturesHaveTheSizesTheFormsExpect)
{
  const struct {
    const char *name;
    QSize size;
  } sizes[] = {
      {"bg.png", {862, 592}},          {"BtnFilesRec.png", {128, 128}}, {"WizardBanner.png", {200, 420}},
      {"WinSplash.png", {500, 300}},   {"disk.png", {32, 32}},          {"file16x16.png", {16, 16}},
      {"Player Play.png", {25, 25}},   {"button-list-mode.png", {28, 28}}, {"tick-icon.png", {64, 64}},
      {"expandicon.png", {20, 15}},    {"flag_ja.png", {24, 16}},
  };
  // A missing picture gives a null image, whose size is 0 by 0, so it fails here just as a wrong
  // size does.
  for (const auto &s : sizes)
    EXPECT_EQ(QImage(QStringLiteral(":/Resources/") + QLatin1String(s.name)).size(), s.size) << s.name;
}

TEST(ResourceBundle, EveryTranslationLoadsAndJapaneseTranslates)
{
  for (const char *code : {"de", "en", "fr", "it", "ja"}) {
    QTranslator translator;
    EXPECT_TRUE(translator.load(QStringLiteral(":/gui_datarecovery_%1.qm").arg(QLatin1String(code)))) << code;
  }
  QTranslator japanese;
  ASSERT_TRUE(japanese.load(QStringLiteral(":/gui_datarecovery_ja.qm")));
  const QString note = japanese.translate("RdkDRMessageHelper", "Note!");
  // translate() returns an empty string for a text it does not hold. The second check rules out an
  // entry that merely repeats the source text.
  EXPECT_FALSE(note.isEmpty());
  EXPECT_NE(note, "Note!");
}

}  // namespace
