/*
 * Checks the shell's helper functions with Qt Test's data-driven pairs: each `_data` slot adds
 * rows of inputs and expected results, and the slot of the same name fetches one row per run and
 * compares the helper's answer. The placement test feeds `fittedWindowSize` into `popupPosition`,
 * as the shell does when it shows the popup, and also checks that the popup fits the area and
 * stays off the click. The font tests depend on the faces installed and skip when one is missing.
 * The default-font test changes the application font and restores it before it returns.
 */
#include "shell/AppDelegate.h"
#include "shell/PopupPlacement.h"
#include "shell/SystemTrayStatusItem.h"
#include "shell/components/Assets.h"
#include "shell/components/Color.h"
#include "shell/components/Dates.h"
#include "shell/components/Fonts.h"
#include "shell/components/RoundedCornersShape.h"
#include "shell/components/Symbols.h"

#include <QFile>
#include <QImage>
#include <QPainter>
#include <QSvgRenderer>
#include <QFontDatabase>
#include <QFontInfo>
#include <QRawFont>
#include <QScopeGuard>
#include <QTest>
#include <QTextLayout>

// The shell's small pure pieces: colours from hex text, the corner shape, the date text,
// the symbol table, asset lookup, popup placement, the icon of the day.
class tst_ShellComponents : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void colorFromHex_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QList<int>>("rgba");
        // Plain six digits read as RGB, fully opaque. A leading '#', surrounding spaces and double
        // quotes are tolerated and give the same colour.
        QTest::newRow("6 digits") << "0f0f0f" << QList<int>{15, 15, 15, 255};
        QTest::newRow("leading #") << "#0f0f0f" << QList<int>{15, 15, 15, 255};
        QTest::newRow("spaces and quotes") << " \"0f0f0f\" " << QList<int>{15, 15, 15, 255};
        QTest::newRow("3 digits") << "fff" << QList<int>{255, 255, 255, 255};
        // Three digits are widened by repeating each one: 1 → 0x11 = 17, a → 0xaa = 170, 9 → 0x99
        // = 153.
        QTest::newRow("3 digits mixed") << "1a9" << QList<int>{17, 170, 153, 255};
        // Eight digits put alpha first: 0x80 = 128 alpha over black.
        QTest::newRow("alpha first") << "80000000" << QList<int>{0, 0, 0, 128};
        QTest::newRow("upper case") << "FF0000" << QList<int>{255, 0, 0, 255};
        QTest::newRow("lower case") << "ff0000" << QList<int>{255, 0, 0, 255};
        // The "0x" takes two of the six characters, so the value read is 0x12ab: red 0, green
        // 0x12, blue 0xab.
        QTest::newRow("0x prefix counts") << "0x12ab" << QList<int>{0, 0x12, 0xab, 255};
        // Reading stops at 'g', leaving 0xfffff, which fills red with 0x0f and green and blue with
        // 0xff.
        QTest::newRow("stops at non-hex") << "fffffg" << QList<int>{0x0f, 0xff, 0xff, 255};
        // Any length other than 3, 6 or 8 (counted after a lone '#' is dropped) gives the same
        // fallback colour, 1, 1, 0 with alpha 1. The row name joins the length and the text so
        // each row's name is distinct.
        for (const QString& odd : {QString(), QStringLiteral("f"), QStringLiteral("ff"), QStringLiteral("ffff"),
                                   QStringLiteral("fffff"), QStringLiteral("fffffff"), QStringLiteral("fffffffff"),
                                   QStringLiteral("#")})
            QTest::newRow(qPrintable(QStringLiteral("length %1").arg(odd.size()) + odd)) << odd << QList<int>{1, 1, 0, 1};
    }
    void colorFromHex()
    {
        QFETCH(QString, text);
        QFETCH(QList<int>, rgba);
        const QColor c = ::colorFromHex(text);
        QCOMPARE((QList<int>{c.red(), c.green(), c.blue(), c.alpha()}), rgba);
        // The result must be an RGB-spec colour, so the component getters above return the stored
        // values without conversion.
        QCOMPARE(c.spec(), QColor::Rgb);
    }

    void roundedCorners_data()
    {
        // `corners` is a bit mask: 3 rounds the two top corners, 8 the bottom-left, 15 all four.
        QTest::addColumn<int>("corners");
        QTest::addColumn<QList<bool>>("cornerInside"); // top-left, top-right, bottom-right, bottom-left
        QTest::newRow("none") << 0 << QList<bool>{true, true, true, true};
        QTest::newRow("top two") << 3 << QList<bool>{false, false, true, true};
        QTest::newRow("all") << 15 << QList<bool>{false, false, false, false};
        QTest::newRow("bottom-left") << 8 << QList<bool>{true, true, true, false};
    }
    void roundedCorners()
    {
        QFETCH(int, corners);
        QFETCH(QList<bool>, cornerInside);
        // Probes sit one pixel in from each corner. With radius 20, (1, 1) lies about 26.9 px from
        // the arc centre (20, 20), so a rounded corner leaves it outside the path and a square one
        // keeps it inside.
        const QRectF rect(0, 0, 200, 100);
        const QPainterPath path = RoundedCornersShape::path(rect, 20, corners);
        const QList<QPointF> probes{{1, 1}, {199, 1}, {199, 99}, {1, 99}};
        for (int i = 0; i < 4; ++i)
            QCOMPARE(path.contains(probes[i]), cornerInside[i]);
        QVERIFY(path.contains(QPointF(100, 50)));
        // Rounding never shrinks the bounds: the arcs touch every edge, so the bounding box is
        // still the full rectangle.
        QCOMPARE(path.boundingRect(), rect);
    }

    void displayString_data()
    {
        QTest::addColumn<QDateTime>("date");
        QTest::addColumn<QString>("text");
        // Only the date is shown: the day is padded to two digits, the month is the short English
        // name, and the time is dropped.
        QTest::newRow("pads the day") << QDateTime(QDate(2024, 3, 5), QTime(10, 0)) << "05 Mar, 2024";
        QTest::newRow("two-digit day") << QDateTime(QDate(2023, 12, 31), QTime(23, 59)) << "31 Dec, 2023";
    }
    void displayString()
    {
        QFETCH(QDateTime, date);
        QFETCH(QString, text);
        QCOMPARE(::displayString(date, QLocale(QLocale::English, QLocale::UnitedStates)), text);
    }

    // Every symbol the screens name draws as exactly one glyph of the icon font: a wrong
    // ligature name would show its letters (or nothing) instead.
    void symbolsAreSingleGlyphs()
    {
        // The icon font must already be registered, or every symbol would fall back to another
        // face.
        const QString family = Symbols::fontFamily();
        QVERIFY2(QFontDatabase::families().contains(family), qPrintable(family));
        QFont font(family);
        font.setPixelSize(24);
        for (const QString& name : Symbols::names()) {
            const auto glyph = Symbols::lookup(name);
            QVERIFY(glyph);
            QStringList ligatures{glyph->ligature};
            // Some symbols carry a second ligature drawn inside the first; it is shaped and
            // checked the same way.
            if (!glyph->innerLigature.isEmpty())
                ligatures << glyph->innerLigature;
            for (const QString& ligature : ligatures) {
                QTextLayout layout(ligature, font);
                layout.beginLayout();
                layout.createLine();
                layout.endLayout();
                const auto runs = layout.glyphRuns();
                // Shaping the ligature text must give one run with one glyph. Glyph index 0 is the
                // font's missing glyph, so a nonzero index shows the ligature really resolved.
                QCOMPARE(runs.size(), 1);
                QVERIFY2(runs.first().glyphIndexes().size() == 1, qPrintable(name + " -> " + ligature));
                QVERIFY2(runs.first().glyphIndexes().first() != 0, qPrintable(name + " -> " + ligature));
            }
        }
        // An unknown name returns an empty result, not a default glyph.
        QVERIFY(!Symbols::lookup(QStringLiteral("no.such.symbol")));
    }

    // The faces of the chat's texts have no emoji: Fontconfig's fallback finds Debian's colour
    // emoji face for them, so that emoji show as pictures rather than empty boxes.
    void emojiFallBackToTheColourFace_data()
    {
        QTest::addColumn<QFont>("font");
        QTest::newRow("message text") << Fonts::system(13);
        QTest::newRow("rounded text") << Fonts::rounded(QStringLiteral("SFProRounded-Regular"), 15 / 1.1);
    }
    void emojiFallBackToTheColourFace()
    {
        const QString colourFace = QStringLiteral("Noto Color Emoji");
        if (!QFontDatabase::families().contains(colourFace))
            QSKIP("the colour emoji face is not installed (fonts-noto-color-emoji, scripts/setup)");
        QFETCH(QFont, font);
        // A hand sign and a party popper. (The emoticons block, faces among them, is partly
        // covered by DejaVu Sans, which the fallback order puts first for those: they show
        // in its monochrome outlines.)
        QTextLayout layout(QString::fromUtf8("ok \U0001F44D\U0001F389"), font);
        layout.beginLayout();
        layout.createLine();
        layout.endLayout();
        QStringList families;
        qsizetype emojiGlyphs = 0;
        for (const QGlyphRun& run : layout.glyphRuns()) {
            // The families are collected only for the failure messages.
            families << run.rawFont().familyName();
            if (run.rawFont().familyName() != colourFace)
                continue;
            // A glyph index of 0 would be the colour face's missing glyph, an empty box.
            QVERIFY(!run.glyphIndexes().contains(0));
            emojiGlyphs += run.glyphIndexes().size();
        }
        QVERIFY2(families.contains(colourFace), qPrintable(families.join(QStringLiteral(", "))));
        QVERIFY2(emojiGlyphs == 2, qPrintable(families.join(QStringLiteral(", "))));
    }

    void flags_data()
    {
        QTest::addColumn<QString>("code");
        QTest::addColumn<QString>("file");
        QTest::newRow("upper case") << "DE" << "de.svg";
        QTest::newRow("lower case") << "nl" << "nl.svg";
        // Only two ASCII letters, in either case, give a flag, and they map to the lower-case file
        // name. Empty, unknown, longer, path-like or non-ASCII codes all give an empty URL.
        QTest::newRow("empty") << "" << "";
        QTest::newRow("unknown") << "QQ" << "";
        QTest::newRow("path") << "../../etc/passwd" << "";
        QTest::newRow("three letters") << "deu" << "";
        QTest::newRow("slash") << "d/" << "";
        QTest::newRow("digit") << "d1" << "";
        QTest::newRow("letters outside ASCII") << QString::fromUtf8("D\u00c9") << "";
    }
    void flags()
    {
        QFETCH(QString, code);
        QFETCH(QString, file);
        const QUrl url = Assets::flag(code);
        if (file.isEmpty()) {
            QVERIFY(url.isEmpty());
            return;
        }
        // A valid code resolves to a local file in the flag directory, and that file must be
        // present.
        QCOMPARE(url, QUrl::fromLocalFile(Assets::flagDirectory() + "/" + file));
        QVERIFY(QFile::exists(url.toLocalFile()));
    }

    void artwork()
    {
        for (const char* name : {"logoSplash", "gradient", "AppIcon", "AppIcon-2", "tray_icon_active_light",
                                 "tray_icon_active_dark", "tray_icon_inactive_light", "tray_icon_inactive_dark"})
            QVERIFY2(!Assets::imagePath(QString::fromLatin1(name)).isEmpty(), name);
        // `image` returns empty for names it has no file for, including a relative path out of the
        // folder, the empty name and a known name with a non-ASCII letter added.
        QVERIFY(Assets::image(QStringLiteral("missing")).isEmpty());
        QVERIFY(Assets::image(QStringLiteral("../qmldir")).isEmpty());
        QVERIFY(Assets::image(QString()).isEmpty());
        QVERIFY(Assets::image(QString::fromUtf8("logoSplash\u00e9")).isEmpty());
    }

    void popupPosition_data()
    {
        QTest::addColumn<QRect>("tray");
        QTest::addColumn<QPoint>("cursor");
        QTest::addColumn<QPoint>("position");
        // The popup is centred on the icon using `QRect::center()`, which rounds down: (1500 +
        // 1523) / 2 = 1511, and 1511 - 185 = 1326. It opens just below the 28 px icon, at y 28.
        QTest::newRow("under a top-panel icon") << QRect(1500, 0, 24, 28) << QPoint(5, 5) << QPoint(1326, 28);
        // Near the bottom it goes above the icon: 1052 - 800 = 252.
        QTest::newRow("above a bottom-panel icon") << QRect(1500, 1052, 24, 28) << QPoint(5, 5) << QPoint(1326, 252);
        // The centred x, 1909 - 185 = 1724, would overflow the screen, so it is clamped to 1920 -
        // 370 = 1550.
        QTest::newRow("kept inside at the right edge") << QRect(1900, 0, 20, 28) << QPoint(5, 5) << QPoint(1550, 28);
        // With no tray geometry the cursor is the anchor: 400 - 185 = 215, at the cursor's own
        // height.
        QTest::newRow("no geometry: at the cursor") << QRect() << QPoint(400, 10) << QPoint(215, 10);
        // Below the cursor there is no room for 800 px, so the popup ends at the cursor: 1070 -
        // 800 = 270.
        QTest::newRow("no geometry, cursor low") << QRect() << QPoint(400, 1070) << QPoint(215, 270);
        // The left clamp turns -185 into 0.
        QTest::newRow("cursor at the left edge") << QRect() << QPoint(0, 0) << QPoint(0, 0);
    }
    void popupPosition()
    {
        QFETCH(QRect, tray);
        QFETCH(QPoint, cursor);
        QFETCH(QPoint, position);
        QCOMPARE(::popupPosition(tray, cursor, QRect(0, 0, 1920, 1080), QSize(370, 800)), position);
    }

    void popupLargerThanScreen()
    {
        // An 800 px popup on a 600 px area starts at the area's top, 30, rather than above it; x
        // is still 300 - 185 = 115.
        QCOMPARE(::popupPosition(QRect(), QPoint(300, 300), QRect(0, 30, 800, 600), QSize(370, 800)), QPoint(115, 30));
    }

    // A click point as the tray gives it (one pixel) on a 1920 x 1080 screen with a 32 px
    // panel along one edge: the popup lies beside the point on the side away from the panel,
    // centred on it along the panel, inside the rest of the screen and off the point.
    void popupBesideTheClick_data()
    {
        QTest::addColumn<QRect>("available");
        QTest::addColumn<QPoint>("click");
        QTest::addColumn<QPoint>("position");
        const QRect topPanel(0, 32, 1920, 1048);
        const QRect bottomPanel(0, 0, 1920, 1048);
        const QRect leftPanel(32, 0, 1888, 1080);
        const QRect rightPanel(0, 0, 1888, 1080);
        // A 370 x 800 popup fits 1048 px, so it is centred on x 960 (960 - 185 = 775) and pushed
        // down to the panel's edge, 32.
        QTest::newRow("top panel, middle") << topPanel << QPoint(960, 16) << QPoint(775, 32);
        QTest::newRow("top panel, left end") << topPanel << QPoint(10, 16) << QPoint(0, 32);
        QTest::newRow("top panel, right end") << topPanel << QPoint(1900, 16) << QPoint(1550, 32);
        // Under a bottom panel it ends at the area's foot: 1048 - 800 = 248.
        QTest::newRow("bottom panel, middle") << bottomPanel << QPoint(960, 1064) << QPoint(775, 248);
        QTest::newRow("bottom panel, right end") << bottomPanel << QPoint(1900, 1064) << QPoint(1550, 248);
        // For a side panel it is centred vertically instead: 540 - 400 = 140, beside the 32 px
        // panel.
        QTest::newRow("left panel, middle") << leftPanel << QPoint(16, 540) << QPoint(32, 140);
        QTest::newRow("left panel, bottom end") << leftPanel << QPoint(16, 1070) << QPoint(32, 280);
        QTest::newRow("right panel, middle") << rightPanel << QPoint(1904, 540) << QPoint(1518, 140);
        // 10 - 400 is clamped to the top, 0.
        QTest::newRow("right panel, top end") << rightPanel << QPoint(1904, 10) << QPoint(1518, 0);
        // Some panels leave the area under them available: the popup still keeps off the point.
        QTest::newRow("top edge, no reserved panel") << QRect(0, 0, 1920, 1080) << QPoint(960, 10) << QPoint(775, 11);
        // Placed left of the click, 1910 - 370 = 1540, so its right edge stops short of the click.
        QTest::newRow("right edge, no reserved panel") << QRect(0, 0, 1920, 1080) << QPoint(1910, 540) << QPoint(1540, 140);
        QTest::newRow("second screen, bottom panel")
            << QRect(1920, 0, 1366, 736) << QPoint(1920 + 1300, 752) << QPoint(1920 + 1026, 0);
    }
    void popupBesideTheClick()
    {
        QFETCH(QRect, available);
        QFETCH(QPoint, click);
        QFETCH(QPoint, position);
        const QSize size(370, 800);
        const QSize fitted = ::fittedWindowSize(size, available.size());
        // A one-pixel rectangle stands for the click; the cursor (5, 5) must not be used while a
        // tray rectangle is given.
        const QPoint placed = ::popupPosition(QRect(click, QSize(1, 1)), QPoint(5, 5), available, fitted);
        QCOMPARE(placed, position);
        const QRect popup(placed, fitted);
        QVERIFY(available.contains(popup));
        QVERIFY(!popup.contains(click));
    }

    // The window keeps its size where it fits, and is scaled down uniformly where it does not.
    void fittedWindowSize_data()
    {
        QTest::addColumn<QSize>("available");
        QTest::addColumn<QSize>("fitted");
        // The scale is the smaller of width and height ratios, capped at 1, and the scaled size is
        // truncated, not rounded.
        QTest::newRow("roomy") << QSize(1920, 1048) << QSize(370, 800);
        QTest::newRow("exactly") << QSize(370, 800) << QSize(370, 800);
        // 736 / 800 = 0.92, and 370 × 0.92 = 340.4 → 340.
        QTest::newRow("1366 x 768 under a panel") << QSize(1366, 736) << QSize(340, 736);
        // 764 / 800 = 0.955, and 370 × 0.955 = 353.35 → 353.
        QTest::newRow("1366 x 768 framed") << QSize(1362, 764) << QSize(353, 764);
        // Width decides here: 300 / 370 ≈ 0.811, and 800 × 0.811 ≈ 648.6 → 648.
        QTest::newRow("narrow") << QSize(300, 1000) << QSize(300, 648);
        // Height limits more (300 / 800 = 0.375 against 185 / 370 = 0.5): 370 × 0.375 = 138.75 →
        // 138.
        QTest::newRow("small both ways") << QSize(185, 300) << QSize(138, 300);
    }
    void fittedWindowSize()
    {
        QFETCH(QSize, available);
        QFETCH(QSize, fitted);
        QCOMPARE(::fittedWindowSize(QSize(370, 800), available), fitted);
    }

    void appIconName_data()
    {
        QTest::addColumn<QDate>("date");
        QTest::addColumn<QString>("name");
        // The second icon covers 31 December through 3 January; the rows check both ends of that
        // span and the days next to them.
        QTest::newRow("30 Dec") << QDate(2024, 12, 30) << "AppIcon";
        QTest::newRow("31 Dec") << QDate(2024, 12, 31) << "AppIcon-2";
        QTest::newRow("1 Jan") << QDate(2025, 1, 1) << "AppIcon-2";
        QTest::newRow("2 Jan") << QDate(2025, 1, 2) << "AppIcon-2";
        QTest::newRow("3 Jan") << QDate(2025, 1, 3) << "AppIcon-2";
        QTest::newRow("4 Jan") << QDate(2025, 1, 4) << "AppIcon";
        QTest::newRow("1 Feb") << QDate(2025, 2, 1) << "AppIcon";
        QTest::newRow("2 Mar") << QDate(2025, 3, 2) << "AppIcon";
        QTest::newRow("3 Dec") << QDate(2025, 12, 3) << "AppIcon";
    }
    void appIconName()
    {
        QFETCH(QDate, date);
        QFETCH(QString, name);
        QCOMPARE(AppDelegate::appIconName(date), name);
    }

    // The panel's colour is only guessed, so every tray image must stand out on dark and on
    // light panels alike: enough of its pixels differ clearly from the panel.
    void trayImagesReadableOnAnyPanel_data()
    {
        QTest::addColumn<QString>("path");
        QTest::addColumn<QColor>("panel");
        // Each of the four tray images (active or not, for dark or light panels) is checked
        // against all five panel colours, twenty rows in all.
        const QList<QPair<const char*, QColor>> panels{{"black", QColor(0, 0, 0)},
                                                        {"dark grey", QColor(0x30, 0x30, 0x30)},
                                                        {"slate", QColor(0x31, 0x36, 0x3b)},
                                                        {"light grey", QColor(0xde, 0xde, 0xde)},
                                                        {"white", QColor(0xff, 0xff, 0xff)}};
        for (bool active : {false, true}) {
            for (bool darkPanel : {false, true}) {
                for (const auto& [name, colour] : panels) {
                    QTest::addRow("%s for %s panels on %s", active ? "active" : "inactive",
                                  darkPanel ? "dark" : "light", name)
                        << SystemTrayStatusItem::imagePath(active, darkPanel) << colour;
                }
            }
        }
    }
    void trayImagesReadableOnAnyPanel()
    {
        QFETCH(QString, path);
        QFETCH(QColor, panel);
        QSvgRenderer svg(path);
        QVERIFY(svg.isValid());
        // The image is the tray icon's 20 x 32 size, filled with the panel colour before the SVG
        // is painted over it, so transparent parts show the panel.
        QImage image(20, 32, QImage::Format_ARGB32);
        image.fill(panel);
        QPainter painter(&image);
        svg.render(&painter);
        painter.end();
        int distinct = 0;
        for (int y = 0; y < image.height(); ++y) {
            for (int x = 0; x < image.width(); ++x)
                distinct += qAbs(qGray(image.pixel(x, y)) - qGray(panel.rgb())) >= 96;
        }
        // At least 60 of the 640 pixels must stand out.
        QVERIFY2(distinct >= 60, qPrintable(QString::number(distinct)));
    }

    // Each named rounded face renders at its own weight, also where the weight is installed
    // as a family of its own (Debian's "Quicksand Medium").
    void roundedFacesRenderAtTheirWeight_data()
    {
        QTest::addColumn<QString>("face");
        QTest::addColumn<int>("weight");
        QTest::newRow("regular") << "SFProRounded-Regular" << int(QFont::Normal);
        QTest::newRow("medium") << "SFProRounded-Medium" << int(QFont::Medium);
        QTest::newRow("bold") << "SFProRounded-Bold" << int(QFont::Bold);
        // A name with no known weight falls back to the regular weight.
        QTest::newRow("unknown name") << "SFProRounded-Heavy" << int(QFont::Normal);
    }
    void roundedFacesRenderAtTheirWeight()
    {
        QFETCH(QString, face);
        QFETCH(int, weight);
        // QFontInfo::weight() repeats the request; the face it resolved to tells the truth.
        const QFontInfo info(Fonts::rounded(face, 16));
        // `startsWith` also accepts a family where the weight is part of the family name.
        QVERIFY2(info.family().startsWith(Fonts::roundedFamily()), qPrintable(info.family()));
        // The weight is read from the font database for the resolved family and style.
        QCOMPARE(QFontDatabase::weight(info.family(), info.styleName()), weight);
    }

    // Text that names no face renders in the rounded one; the "system" face stays the
    // desktop's, also when asked again later.
    void roundedFaceIsTheDefault()
    {
        const QFont desktop = QGuiApplication::font();
        // The scope guard puts the desktop font back however the test ends, so later tests see the
        // original application font.
        const auto restore = qScopeGuard([desktop] { QGuiApplication::setFont(desktop); });
        const QString desktopFamily = QFontInfo(desktop).family();
        // If the desktop face is already the rounded one, the check below could not tell the two
        // apart.
        if (desktopFamily.startsWith(Fonts::roundedFamily()))
            QSKIP("the desktop's default face is the rounded one");
        Fonts::makeRoundedTheDefault();
        // Called a second time to show that repeating the call changes nothing.
        Fonts::makeRoundedTheDefault();
        QVERIFY2(QFontInfo(QFont()).family().startsWith(Fonts::roundedFamily()), qPrintable(QFontInfo(QFont()).family()));
        QCOMPARE(QFontInfo(Fonts::system(13)).family(), desktopFamily);
        QCOMPARE(QFontInfo(Fonts::system(13, true)).family(), desktopFamily);
    }
};

// `QTEST_MAIN` creates the GUI application that the font database, text layout and application
// font calls need.
QTEST_MAIN(tst_ShellComponents)
#include "tst_ShellComponents.moc"
