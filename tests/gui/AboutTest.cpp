// The About box: its texts, and links that open without closing it.

#include <gtest/gtest.h>

#include <QLabel>

#include "app/CAboutDlg.h"
#include "support/GuiTestApp.h"

namespace {

TEST(AboutTest, TextsAndLinks) {
    GuiTestApp();
    CAboutDlg about;
    std::vector<QUrl> opened;
    about.SetUrlOpener([&](const QUrl& url) { opened.push_back(url); });
    about.show();
    EXPECT_EQ(about.windowTitle(), "О программе");
    EXPECT_EQ(about.VersionLabel()->text(), "Ombrelt, версия 1.3.0.1550");
    EXPECT_TRUE(about.DeviceLink()->text().contains(">Веб-страница с описанием устройства</a>"));
    EXPECT_TRUE(about.RightsLink()->text().contains(CAboutDlg::kMakerUrl));

    emit about.DeviceLink()->linkActivated(CAboutDlg::kDeviceUrl);
    emit about.RightsLink()->linkActivated(CAboutDlg::kMakerUrl);
    ASSERT_EQ(opened.size(), 2u);
    EXPECT_EQ(opened[0], QUrl(CAboutDlg::kDeviceUrl));
    EXPECT_EQ(opened[1], QUrl(CAboutDlg::kMakerUrl));
    EXPECT_TRUE(about.isVisible());
}

// A link no browser opened is said so in the box, with its address to copy; one that opens
// takes the note away again.
TEST(AboutTest, LinkNoBrowserOpenedIsSaidSo) {
    GuiTestApp();
    CAboutDlg about;
    bool opens = false;
    about.SetCheckedUrlOpener([&](const QUrl&) { return opens; });
    about.show();
    EXPECT_FALSE(about.LinkNote()->isVisible());

    emit about.DeviceLink()->linkActivated(CAboutDlg::kDeviceUrl);
    EXPECT_TRUE(about.LinkNote()->isVisible());
    EXPECT_TRUE(about.LinkNote()->text().startsWith("Не удалось открыть ссылку в браузере"));
    EXPECT_TRUE(about.LinkNote()->text().contains(CAboutDlg::kDeviceUrl));

    opens = true;
    emit about.RightsLink()->linkActivated(CAboutDlg::kMakerUrl);
    EXPECT_FALSE(about.LinkNote()->isVisible());
}

}  // namespace
