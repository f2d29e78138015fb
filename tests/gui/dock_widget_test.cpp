/*
 * Checks a dock widget in both its states: docked, it leaves its own frame unpainted; floating, it
 * paints the frame and moves with the mouse while the left button is held. Colours are read from
 * grabbed pixels once the windows are exposed.
 */
#include <QLabel>
#include <QMainWindow>
#include <QTest>

#include "gui/dock_widget.h"
#include "tests/gui_kit/gui_fixture.h"

namespace {

class DockWidgetTest : public GuiTest {};

TEST_F(DockWidgetTest, FloatingItDrawsItsFrameAndFollowsADrag)
{
  QMainWindow window;
  auto *dock = new RdkDockWidget("Files", &window);
  dock->setWidget(new QLabel("x"));
  window.addDockWidget(Qt::LeftDockWidgetArea, dock);
  EXPECT_TRUE(dock->testAttribute(Qt::WA_TranslucentBackground));
  EXPECT_TRUE(dock->windowFlags() & Qt::WindowMaximizeButtonHint);
  window.resize(400, 300);
  window.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));

  // Docked, its own frame is not drawn.
  const QColor frameFill(184, 215, 228);
  EXPECT_NE(dock->grab().toImage().pixelColor(2, dock->height() / 2), frameFill);

  dock->setFloating(true);
  dock->resize(200, 150);
  dock->show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(dock));
  const QImage floating = dock->grab().toImage();
  // The label's short text sits at its left edge, so the centre pixel shows the fill behind it.
  EXPECT_EQ(floating.pixelColor(floating.width() / 2, floating.height() / 2), frameFill);
  // The rounded corner leaves the very corner transparent.
  EXPECT_LT(floating.pixelColor(0, 0).alpha(), 255);

  const QPoint before = dock->pos();
  // Pressed at (50, 50) and moved to (80, 70), so the dock has to shift by (30, 20).
  QTest::mousePress(dock, Qt::LeftButton, Qt::NoModifier, QPoint(50, 50));
  // Built by hand to state which buttons are held: that argument is what sets this move apart from
  // the hover below.
  QMouseEvent move(QEvent::MouseMove, QPoint(80, 70), dock->mapToGlobal(QPoint(80, 70)), Qt::NoButton,
                   Qt::LeftButton, Qt::NoModifier);
  QApplication::sendEvent(dock, &move);
  QTest::mouseRelease(dock, Qt::LeftButton, Qt::NoModifier, QPoint(80, 70));
  EXPECT_EQ(dock->pos(), before + QPoint(30, 20));

  // A move without the button held does not drag.
  QMouseEvent hover(QEvent::MouseMove, QPoint(10, 10), dock->mapToGlobal(QPoint(10, 10)), Qt::NoButton,
                    Qt::NoButton, Qt::NoModifier);
  QApplication::sendEvent(dock, &hover);
  EXPECT_EQ(dock->pos(), before + QPoint(30, 20));
}

}  // namespace
