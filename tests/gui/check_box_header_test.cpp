/*
 * Checks where a mouse click toggles the check box in a table header and when the header reports
 * it. The fixture shows a two-column table that owns the header; the tests click on the header's
 * viewport and count isStateChanged with a spy.
 */
#include <QSignalSpy>
#include <QTableWidget>
#include <QTest>

#include "gui/check_box_header.h"
#include "tests/gui_kit/gui_fixture.h"

namespace {

class CheckBoxHeaderTest : public GuiTest {
protected:
  CheckBoxHeaderTest()
  {
    table.setColumnCount(2);
    table.setHorizontalHeader(header);
    table.setHorizontalHeaderLabels({QString(), "Name"});
    table.resize(400, 200);
    table.show();
  }

  QTableWidget table;
  RdkCustomHeader *header = new RdkCustomHeader(Qt::Horizontal, &table);
};

TEST_F(CheckBoxHeaderTest, ClickInsideTheBoxToggles)
{
  // The box spans 5 to 23 both ways, ends included: (23, 23) toggles, while (4, 10) and (24, 5) do
  // not.
  const struct {
    QPoint at;
    bool toggles;
  } cases[] = {
      {{5, 5}, true}, {{23, 23}, true}, {{14, 10}, true}, {{4, 10}, false},
      {{10, 24}, false}, {{24, 5}, false}, {{10, 4}, false},
  };
  for (const auto &c : cases) {
    // Each case starts unchecked, and the spy is made afterwards so that it counts the click
    // alone.
    header->setChecked(false);
    QSignalSpy spy(header, &RdkCustomHeader::isStateChanged);
    QTest::mouseClick(header->viewport(), Qt::LeftButton, {}, c.at);
    EXPECT_EQ(header->isChecked(), c.toggles) << c.at.x() << "," << c.at.y();
    EXPECT_EQ(spy.count(), c.toggles ? 1 : 0);
  }
}

TEST_F(CheckBoxHeaderTest, SetCheckedIsSilent)
{
  QSignalSpy spy(header, &RdkCustomHeader::isStateChanged);
  QTest::mouseClick(header->viewport(), Qt::LeftButton, {}, QPoint(10, 10));
  ASSERT_EQ(spy.count(), 1);
  EXPECT_TRUE(spy.at(0).at(0).toBool());
  // The box is checked by now, so this is a real change, and the count must still stay at 1.
  header->setChecked(false);
  EXPECT_FALSE(header->isChecked());
  EXPECT_EQ(spy.count(), 1);
}

}  // namespace
