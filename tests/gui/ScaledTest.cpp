// At 200 % (the scale is set before the application is made): the bar's text is painted in
// device pixels, as sharp as the screen.

#include <gtest/gtest.h>

#include <QImage>
#include <cstdlib>

#include "controls/CTextProgressCtrl.h"
#include "support/GuiTestApp.h"

namespace {

const bool kScaled = [] { return setenv("QT_SCALE_FACTOR", "2", 1) == 0; }();

TEST(Scaled, BarIsPaintedInDevicePixels) {
    ASSERT_TRUE(kScaled);
    GuiTestApp();
    CTextProgressCtrl bar;
    bar.resize(200, 24);
    bar.SetPos(50);
    bar.show();
    ASSERT_EQ(bar.devicePixelRatioF(), 2.0);
    const QPixmap picture = bar.Render();
    EXPECT_EQ(picture.size(), QSize(400, 48));
    EXPECT_EQ(picture.devicePixelRatio(), 2.0);
    // The text is in the picture, drawn at its full resolution.
    const QImage image = picture.toImage();
    const QColor back = bar.GetBkColour();
    int ink = 0;
    for (int y = 0; y < image.height(); ++y) {
        for (int x = 200; x < 396; ++x) {
            ink += image.pixelColor(x, y) != back ? 1 : 0;
        }
    }
    EXPECT_GT(ink, 40);  // the right half of "50,000000 %"
}

}  // namespace
