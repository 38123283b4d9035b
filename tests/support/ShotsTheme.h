#pragma once
// The look the picture programs render in, from the environment:
//   PELNORA_SHOTS_THEME=dark   a dark palette (as a dark desktop theme gives), else the light one
//   PELNORA_SHOTS_SIZE=WxH     the main window's size (the screen it must fit), else its own
// The scale comes from Qt's own QT_SCALE_FACTOR.

#include <QApplication>
#include <QPalette>
#include <QSize>
#include <QStyleFactory>
#include <cstdlib>
#include <cstring>

inline QPalette DarkShotsPalette() {
    QPalette palette;
    const QColor window(53, 53, 53), base(35, 35, 35), text(230, 230, 230);
    for (auto group : {QPalette::Active, QPalette::Inactive, QPalette::Disabled}) {
        palette.setColor(group, QPalette::Window, window);
        palette.setColor(group, QPalette::WindowText, text);
        palette.setColor(group, QPalette::Base, base);
        palette.setColor(group, QPalette::AlternateBase, window);
        palette.setColor(group, QPalette::ToolTipBase, base);
        palette.setColor(group, QPalette::ToolTipText, text);
        palette.setColor(group, QPalette::Text, text);
        palette.setColor(group, QPalette::Button, window);
        palette.setColor(group, QPalette::ButtonText, text);
        palette.setColor(group, QPalette::BrightText, Qt::red);
        palette.setColor(group, QPalette::Link, QColor(42, 130, 218));
        palette.setColor(group, QPalette::Highlight, QColor(42, 130, 218));
        palette.setColor(group, QPalette::HighlightedText, Qt::black);
        palette.setColor(group, QPalette::Light, window.lighter(150));
        palette.setColor(group, QPalette::Midlight, window.lighter(125));
        palette.setColor(group, QPalette::Mid, window.darker(120));
        palette.setColor(group, QPalette::Dark, window.darker(150));
        palette.setColor(group, QPalette::Shadow, Qt::black);
        palette.setColor(group, QPalette::PlaceholderText, QColor(127, 127, 127));
    }
    for (auto role : {QPalette::Text, QPalette::WindowText, QPalette::ButtonText}) {
        palette.setColor(QPalette::Disabled, role, QColor(127, 127, 127));
    }
    return palette;
}

// Applies the theme asked for; returns a suffix for the pictures' names ("" or "-dark").
inline const char* ApplyShotsTheme(QApplication& app) {
    app.setStyle(QStyleFactory::create(QStringLiteral("Fusion")));
    const char* theme = std::getenv("PELNORA_SHOTS_THEME");
    if (theme != nullptr && std::strcmp(theme, "dark") == 0) {
        QApplication::setPalette(DarkShotsPalette());
        return "-dark";
    }
    return "";
}

// The size asked for in PELNORA_SHOTS_SIZE, or an invalid size.
inline QSize ShotsWindowSize() {
    const char* size = std::getenv("PELNORA_SHOTS_SIZE");
    int width = 0, height = 0;
    if (size == nullptr || std::sscanf(size, "%dx%d", &width, &height) != 2) {
        return {};
    }
    return {width, height};
}
