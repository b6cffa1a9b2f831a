/*
 * Unit tests for the skinned widgets, run in the test application with no screen comparison. One
 * group checks the pure helpers: the window shape cut from key-coloured pixels and a tab
 * background stacked from header, body and footer pictures. Another checks picture buttons: which
 * of four pictures shows for each state, and hover decided by a hit test. The fixture checks the
 * main dialog's skin: mask, backgrounds, button positions per tab, busy state, the Remove button
 * and header dragging. A last test checks the list box. Filled, PixelOf and Mouse make the inputs
 * and read the painted result.
 */
#include "ui/skinned_controls.h"

#include <gtest/gtest.h>

#include <QMenu>
#include <QMouseEvent>
#include <QPainter>

#include "tests/ui/ui_test_app.h"
#include "ui/dialog_with_background.h"
#include "ui/skin.h"

namespace orvel::ui {
namespace {

using namespace skin_id;

// A pixmap of one colour, so a test can tell which picture a widget drew from a single pixel.
QPixmap Filled(QSize size, QColor colour) {
    QPixmap p(size);
    p.fill(colour);
    return p;
}

// Renders the widget through grab() and reads one pixel, so the painted look is checked without
// the widget being on a screen.
QColor PixelOf(QWidget* w, QPoint at) {
    return w->grab().toImage().pixelColor(at);
}

// Sends a mouse event of type at pos (widget coordinates).
void Mouse(QWidget* w, QEvent::Type type, QPoint pos, Qt::MouseButton button = Qt::LeftButton,
           Qt::MouseButtons buttons = Qt::LeftButton) {
    // A move event carries no button of its own; `buttons` still says what is held, so a drag
    // passes LeftButton there.
    if (type == QEvent::MouseMove)
        button = Qt::NoButton;
    // The global point comes from the widget itself, so handlers that work in screen coordinates,
    // such as the header drag, see the same offset as the local point.
    QMouseEvent e(type, QPointF(pos), QPointF(w->mapToGlobal(pos)), button, buttons,
                  Qt::NoModifier);
    // sendEvent delivers at once, so the next line already sees the widget's reaction.
    QApplication::sendEvent(w, &e);
}

// ---- the window shape

TEST(SkinRegion, KeyPixelsAreCutWhateverTheirAlphaAndDepth) {
    // The application object has to exist before any pixmap or widget is made; every test here
    // starts with it.
    test::TestApp();
    // Rows: key at both ends; a run reaching the right edge; all key.
    const char* rows[] = {"K..K.K", "KK....", "KKKKKK"};
    // Draws the same 6x3 pattern in the given format: key pixels magenta with the given alpha, all
    // others green.
    auto make = [&](QImage::Format format, int keyAlpha) {
        QImage img(6, 3, format);
        for (int y = 0; y < 3; ++y)
            for (int x = 0; x < 6; ++x)
                img.setPixelColor(
                    x, y, rows[y][x] == 'K' ? QColor(255, 0, 255, keyAlpha) : QColor(10, 200, 30));
        return img;
    };
    // The region is the non-key pixels as runs: row 0 keeps x 1-2 and x 4, row 1 keeps x 2-5, and
    // row 2 is all key and adds nothing.
    const QRegion expected = QRegion(1, 0, 2, 1) + QRegion(4, 0, 1, 1) + QRegion(2, 1, 4, 1);
    struct Case {
        const char* name;
        QImage image;
    } cases[] = {
        {"32-bit, opaque key", make(QImage::Format_ARGB32, 255)},
        {"32-bit, transparent key", make(QImage::Format_ARGB32, 0)},
        {"24-bit", make(QImage::Format_RGB888, 255)},
        {"16-bit", make(QImage::Format_RGB16, 255)},
    };
    // Every format must give the same region, so the key is matched by colour alone, whatever the
    // alpha, and the 24-bit and 16-bit depths both keep magenta exact.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const QRegion region = CreateRegionFromBitmap(c.image);
        EXPECT_EQ(region, expected);
        EXPECT_FALSE(region.contains(QPoint(0, 0)));
        EXPECT_TRUE(region.contains(QPoint(5, 1)));  // the run to the right edge
    }
    // A picture that is all key gives an empty region.
    QImage allKey(4, 4, QImage::Format_RGB32);
    allKey.fill(QColor(255, 0, 255));
    EXPECT_TRUE(CreateRegionFromBitmap(allKey).isEmpty());
}

TEST(SkinBackground, FooterCoversTheBodysLastRows) {
    test::TestApp();
    QPixmap body(10, 60);
    body.fill(Qt::green);
    {
        QPainter p(&body);
        // The body's last kBodyFooterOverlap rows are blue, so any blue pixel in the result would
        // mean the footer failed to cover them.
        p.fillRect(0, 60 - kBodyFooterOverlap, 10, kBodyFooterOverlap, Qt::blue);
    }
    const QImage bg =
        ComposeTabBackground(Filled({12, 4}, Qt::red), body, Filled({10, 3}, Qt::yellow)).toImage();
    // The width follows the body's 10, not the header's 12; the height counts 4 header rows, 8
    // body rows and 3 footer rows.
    ASSERT_EQ(bg.size(), QSize(10, 4 + 8 + 3));
    EXPECT_EQ(bg.pixelColor(5, 0), QColor(Qt::red));
    // Row 4 is the body's first row and row 11 its last shown one, both green; row 12 is already
    // the footer, so no blue row is left.
    EXPECT_EQ(bg.pixelColor(5, 4), QColor(Qt::green));
    EXPECT_EQ(bg.pixelColor(5, 11), QColor(Qt::green));
    EXPECT_EQ(bg.pixelColor(5, 12), QColor(Qt::yellow));
    // With no pictures at all the result is a null pixmap.
    EXPECT_TRUE(ComposeTabBackground({}, {}, {}).isNull());
}

// ---- picture buttons

TEST(PngButton, LookFollowsPressedDisabledHoverInThatOrder) {
    test::TestApp();
    // Picture order is normal, hover, pressed, disabled; the colours white, yellow, red and gray
    // tell them apart.
    const std::array<QPixmap, 4> looks = {Filled({20, 10}, Qt::white), Filled({20, 10}, Qt::yellow),
                                          Filled({20, 10}, Qt::red), Filled({20, 10}, Qt::gray)};
    struct Case {
        bool enabled, hovered, down, held, withDisabledPicture;
        ButtonLook look;
        QColor colour;
    } cases[] = {
        {true, false, false, false, true, ButtonLook::Normal, Qt::white},
        {true, true, false, false, true, ButtonLook::Hover, Qt::yellow},
        {true, true, true, false, true, ButtonLook::Pressed, Qt::red},
        {false, true, false, false, true, ButtonLook::Disabled, Qt::gray},
        {false, false, false, true, true, ButtonLook::Pressed, Qt::red},
        // Without a disabled picture a disabled button looks normal.
        {false, false, false, false, false, ButtonLook::Disabled, Qt::white},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "enabled " << c.enabled << " hovered " << c.hovered
                                        << " down " << c.down << " held " << c.held);
        // A new window and button for each case, so hover and enabled state never carry over from
        // the case before.
        QWidget window;
        auto* b = new CPngButton(&window);
        auto pictures = looks;
        if (!c.withDisabledPicture)
            pictures[3] = QPixmap();
        b->SetPictures(QRect(0, 0, 20, 10), pictures);
        b->setGeometry(0, 0, 20, 10);
        window.show();
        b->setEnabled(c.enabled);
        // Hover comes from a synthetic enter event, not from the real mouse.
        if (c.hovered) {
            QEnterEvent enter(QPointF(5, 5), QPointF(5, 5), QPointF(b->mapToGlobal(QPoint(5, 5))));
            QApplication::sendEvent(b, &enter);
        }
        b->setDown(c.down);
        b->SetHeldDown(c.held);
        EXPECT_EQ(b->CurrentLook(), c.look);
        EXPECT_EQ(PixelOf(b, {10, 5}), c.colour);
    }
}

TEST(PngButton, LeavingEndsTheHoverAndHitTestDecides) {
    test::TestApp();
    // Only the left half counts as hover, so the second move, at x 15 and still inside the widget,
    // has to clear the hover.
    struct LeftHalf : CPngButton {
        using CPngButton::CPngButton;
        bool HoverHitTest(const QPoint& p) const override { return p.x() < 10; }
    };
    QWidget window;
    auto* b = new LeftHalf(&window);
    b->setGeometry(0, 0, 20, 10);
    window.show();
    Mouse(b, QEvent::MouseMove, {3, 3}, Qt::NoButton, Qt::NoButton);
    EXPECT_TRUE(b->hovered());
    Mouse(b, QEvent::MouseMove, {15, 3}, Qt::NoButton, Qt::NoButton);
    EXPECT_FALSE(b->hovered());
    Mouse(b, QEvent::MouseMove, {3, 3}, Qt::NoButton, Qt::NoButton);
    // A leave event ends the hover even though the last move was inside the hit area.
    QEvent leave(QEvent::Leave);
    QApplication::sendEvent(b, &leave);
    EXPECT_FALSE(b->hovered());
}

// ---- the main window's skin

class SkinnedDialogTest : public ::testing::Test {
protected:
    // Each test gets a new dialog. h_ is its header height, which every layout coordinate below is
    // offset by.
    void SetUp() override {
        test::TestApp();
        dialog_ = std::make_unique<CDialogWithBackground>();
        h_ = dialog_->HeaderHeight();
    }
    QPoint At(int id) const { return dialog_->Button(id)->geometry().topLeft(); }
    bool Shown(int id) const { return !dialog_->Button(id)->isHidden(); }
    std::unique_ptr<CDialogWithBackground> dialog_;
    int h_ = 0;
    // Set from the buttonClicked signal to the id of the clicked button.
    int clicked_ = -1;
};

TEST_F(SkinnedDialogTest, WindowIsTheComposedSkinCutByTheKeyColour) {
    ASSERT_GT(h_, 0);
    const QPixmap& bg = dialog_->Background(0);
    ASSERT_FALSE(bg.isNull());
    // The window is exactly as large as its skin picture; the mask is then cut out of that picture
    // by the key colour.
    EXPECT_EQ(dialog_->size(), bg.size());
    EXPECT_EQ(dialog_->CaptionHeight(), h_);
    // Rounded corners: the very corner is cut, the middle is window.
    const QRegion mask = dialog_->mask();
    EXPECT_FALSE(mask.contains(QPoint(0, 0)));
    EXPECT_FALSE(mask.contains(QPoint(bg.width() - 1, bg.height() - 1)));
    EXPECT_TRUE(mask.contains(QPoint(bg.width() / 2, bg.height() / 2)));
    // All three tab backgrounds share one size, so switching tabs never resizes the window.
    for (int tab = 0; tab < 3; ++tab)
        EXPECT_EQ(dialog_->Background(tab).size(), bg.size()) << tab;
}

// The shape is cut where the key colour is; a pixel left in the window that blends the key
// into the skin (an anti-aliased edge) would show as a magenta fringe at the corners.
// A picture drawn at twice the size: a window unit with a key pixel under it is cut, so
// the staircase of a rounded corner never shows a key pixel.
TEST(SkinRegion, TwiceTheSizeCutsEveryUnitWithAKeyPixel) {
    test::TestApp();
    QImage big(8, 4, QImage::Format_RGB32);
    big.fill(Qt::white);
    big.setPixel(0, 0, kSkinKeyColour);  // one of four pixels of unit (0, 0)
    big.setPixel(7, 3, kSkinKeyColour);  // one of four of unit (3, 1)
    QPixmap picture = QPixmap::fromImage(big);
    picture.setDevicePixelRatio(2.0);
    // At a device pixel ratio of 2 the 8x4 picture is 4x2 window units, each unit covering 2x2
    // pixels; pixel (7, 3) falls in unit (3, 1).
    const QRegion shape = WindowShape(picture);
    EXPECT_EQ(shape.boundingRect(), QRect(0, 0, 4, 2));
    EXPECT_FALSE(shape.contains(QPoint(0, 0)));
    EXPECT_FALSE(shape.contains(QPoint(3, 1)));
    EXPECT_TRUE(shape.contains(QPoint(1, 0)));
    EXPECT_TRUE(shape.contains(QPoint(2, 1)));
}

TEST_F(SkinnedDialogTest, NoPixelOfTheWindowIsTintedByTheKeyColour) {
    for (int tab = 0; tab < 3; ++tab) {
        const QImage bg = dialog_->Background(tab).toImage().convertToFormat(QImage::Format_RGB32);
        // The shape is cut the same way as the window's, so only pixels that stay visible are
        // counted.
        const QRegion shape = CreateRegionFromBitmap(bg);
        int tinted = 0;
        for (int y = 0; y < bg.height(); ++y)
            for (int x = 0; x < bg.width(); ++x) {
                const QColor c = bg.pixelColor(x, y);
                // Magenta and its blends with the skin: red and blue well above green.
                const bool magentaIsh = c.red() - c.green() > 40 && c.blue() - c.green() > 40;
                if (magentaIsh && shape.contains(QPoint(x, y)))
                    ++tinted;
            }
        EXPECT_EQ(tinted, 0) << "tab " << tab;
    }
}

// "100%" to "800%" are wider than the zoom label's 24 pixels in the window's font: the label
// draws them smaller rather than cutting them to "100'".
TEST_F(SkinnedDialogTest, ZoomLabelShowsItsWholeText) {
    CTransparentStatic* zoom = dialog_->Label(kZoomLabel);
    ASSERT_NE(zoom, nullptr);
    ASSERT_EQ(zoom->width(), 24);
    // Checked for a short, a wide and the widest text: each fits the 24 pixels and none drops
    // below the minimum pixel size.
    for (const char* text : {"8%", "100%", "800%"}) {
        zoom->setText(QString::fromLatin1(text));
        EXPECT_LE(QFontMetrics(zoom->DrawingFont()).horizontalAdvance(zoom->text()), 24) << text;
        EXPECT_GE(QFontInfo(zoom->DrawingFont()).pixelSize(), CTransparentStatic::kMinFitPixelSize)
            << text;
    }
    // A short text keeps the window's font.
    zoom->setText(QStringLiteral("8%"));
    EXPECT_EQ(QFontInfo(zoom->DrawingFont()).pixelSize(), QFontInfo(zoom->font()).pixelSize());
}

// The selection button stays inside the white panel it stands on (the panel ends at x = 490).
TEST_F(SkinnedDialogTest, SelectOtherFormatStaysInItsPanel) {
    EXPECT_LE(dialog_->Button(kSelectFormat)->TabRect(0).right(), 487);
}

TEST_F(SkinnedDialogTest, ButtonsStandWhereTheTableSays) {
    struct Case {
        int id;
        QPoint tab0;  // below the header
    } cases[] = {
        {kHelp, {650, 399}},         {kFirstPage, {506, 346}},    {kZoomOut, {688, 346}},
        {kAddFile, {333, 78}},       {kRemoveFile, {333, 108}},   {kConvert, {333, 396}},
        {kSelectFolder, {333, 322}}, {kSelectFormat, {368, 217}}, {kSettings, {332, 168}},
    };
    // The table's points are measured below the header, so h_ is added to each one.
    for (const Case& c : cases)
        EXPECT_EQ(At(c.id), c.tab0 + QPoint(0, h_)) << c.id;
    // Close and Minimize one pixel below the window's top.
    EXPECT_EQ(At(kClose), QPoint(723, 1));
    EXPECT_EQ(At(kMinimize), QPoint(699, 1));
    // The tab buttons side by side from x 6, one pixel apart, "Convert To PDF" first.
    const QRect toPdf = dialog_->Button(kTabToPdf)->geometry();
    const QRect fromPdf = dialog_->Button(kTabFromPdf)->geometry();
    const QRect tools = dialog_->Button(kTabTools)->geometry();
    // QRect::right() is the last pixel column, so right() + 2 leaves exactly one free column
    // between neighbouring tabs.
    EXPECT_EQ(toPdf.topLeft(), QPoint(6, h_));
    EXPECT_EQ(fromPdf.left(), toPdf.right() + 2);
    EXPECT_EQ(tools.left(), fromPdf.right() + 2);
}

TEST_F(SkinnedDialogTest, TabsShowTheirOwnControls) {
    auto* progress = new QWidget;
    // A widget placed in the progress slot takes that slot's rectangle and is shown or hidden with
    // the tabs: visible on tabs 0 and 1, hidden on tab 2.
    dialog_->SetControl(kProgress, progress);
    EXPECT_EQ(progress->geometry(), QRect(19, 423 + h_, 301, 16));
    EXPECT_TRUE(Shown(kAddFile));
    EXPECT_FALSE(Shown(kSplit));
    EXPECT_FALSE(Shown(kStop));
    EXPECT_TRUE(dialog_->Button(kTabFromPdf)->CurrentLook() == ButtonLook::Pressed);

    dialog_->SelectTab(1);
    // Buttons that several tabs share move with the tab: Select Folder goes from y 322 to 333 and
    // Settings from 168 to 183.
    EXPECT_EQ(At(kSelectFolder), QPoint(333, 333 + h_));
    EXPECT_EQ(At(kSettings), QPoint(332, 183 + h_));
    EXPECT_FALSE(Shown(kFirstPage));
    EXPECT_TRUE(Shown(kCreatorHelp));
    EXPECT_FALSE(dialog_->List(kConverterList)->isVisibleTo(dialog_.get()));
    EXPECT_EQ(dialog_->List(kCreatorList)->geometry(), QRect(22, 79 + h_, 295, 53));
    EXPECT_TRUE(dialog_->Button(kTabToPdf)->CurrentLook() == ButtonLook::Pressed);
    EXPECT_FALSE(dialog_->Button(kTabFromPdf)->CurrentLook() == ButtonLook::Pressed);
    EXPECT_FALSE(progress->isHidden());

    dialog_->SelectTab(2);
    EXPECT_EQ(At(kAttachment), QPoint(291, 345 + h_));
    EXPECT_FALSE(Shown(kConvert));
    EXPECT_FALSE(Shown(kAddFile));
    EXPECT_TRUE(progress->isHidden());
    EXPECT_FALSE(dialog_->Label(kPageLabel)->isHidden());
    EXPECT_EQ(dialog_->Label(kPageLabel)->geometry(), QRect(565, 352 + h_, 43, 12));

    // Selecting the shown tab again moves nothing.
    dialog_->Button(kSplit)->move(0, 0);
    dialog_->SelectTab(2);
    EXPECT_EQ(At(kSplit), QPoint(0, 0));
}

TEST_F(SkinnedDialogTest, BusySwapsConvertForStopAndRemoveFollowsTheList) {
    EXPECT_TRUE(Shown(kConvert));
    dialog_->SetBusy(true);
    EXPECT_FALSE(Shown(kConvert));
    EXPECT_TRUE(Shown(kStop));
    // Stop takes Convert's place, (333, 396) below the header.
    EXPECT_EQ(At(kStop), QPoint(333, 396 + h_));
    dialog_->SetBusy(false);
    EXPECT_TRUE(Shown(kConvert));

    CPngButton* remove = dialog_->Button(kRemoveFile);
    EXPECT_FALSE(remove->isEnabled());
    EXPECT_EQ(remove->CurrentLook(), ButtonLook::Disabled);
    dialog_->List(kConverterList)->addItem(QStringLiteral("a.pdf"));
    // UpdateRemoveFile is called after addItem, so the list change alone is not relied on;
    // SelectTab checks the new tab's list by itself.
    dialog_->UpdateRemoveFile();
    EXPECT_TRUE(remove->isEnabled());
    dialog_->SelectTab(1);  // the Creator list is empty
    EXPECT_FALSE(remove->isEnabled());
}

TEST_F(SkinnedDialogTest, ButtonPicturesAreBlendedOntoTheirTab) {
    // A button's normal look differs from its hover look, and its corner shows the skin.
    CPngButton* help = dialog_->Button(kHelp);
    dialog_->show();
    const QImage normal = help->grab().toImage();
    QEnterEvent enter(QPointF(5, 5), QPointF(5, 5), QPointF(help->mapToGlobal(QPoint(5, 5))));
    QApplication::sendEvent(help, &enter);
    const QImage hover = help->grab().toImage();
    EXPECT_NE(normal, hover);
    const QPoint corner = help->geometry().topLeft();
    // The top-left pixel of the grabbed button equals the background at the button's place, which
    // shows the picture is blended onto the tab's skin.
    EXPECT_EQ(normal.pixelColor(0, 0), dialog_->Background(0).toImage().pixelColor(corner));
    clicked_ = -1;
    QObject::connect(dialog_.get(), &CDialogWithBackground::buttonClicked,
                     [this](int id) { clicked_ = id; });
    help->click();
    EXPECT_EQ(clicked_, kHelp);
}

TEST_F(SkinnedDialogTest, DraggingTheHeaderMovesTheWindow) {
    dialog_->move(100, 100);
    dialog_->show();
    const QPoint start = dialog_->pos();
    // A press in the header, a move of (30, 20) and a release: the window moves by that same
    // offset.
    Mouse(dialog_.get(), QEvent::MouseButtonPress, {200, h_ / 2});
    Mouse(dialog_.get(), QEvent::MouseMove, {230, h_ / 2 + 20});
    Mouse(dialog_.get(), QEvent::MouseButtonRelease, {230, h_ / 2 + 20}, Qt::LeftButton,
          Qt::NoButton);
    EXPECT_EQ(dialog_->pos(), start + QPoint(30, 20));
    // Below the header nothing moves.
    Mouse(dialog_.get(), QEvent::MouseButtonPress, {200, h_ + 200});
    Mouse(dialog_.get(), QEvent::MouseMove, {260, h_ + 260});
    Mouse(dialog_.get(), QEvent::MouseButtonRelease, {260, h_ + 260}, Qt::LeftButton, Qt::NoButton);
    EXPECT_EQ(dialog_->pos(), start + QPoint(30, 20));
    // A right click in the header asks for the window menu at the mouse.
    QPoint asked;
    QObject::connect(dialog_.get(), &BorderlessDialog::systemMenuRequested,
                     [&](const QPoint& p) { asked = p; });
    // Right press at (50, 5), inside the header; the request carries the global point.
    Mouse(dialog_.get(), QEvent::MouseButtonPress, {50, 5}, Qt::RightButton, Qt::RightButton);
    EXPECT_EQ(asked, dialog_->mapToGlobal(QPoint(50, 5)));
    // The menu is hidden so it does not stay open after the dialog is destroyed.
    dialog_->SystemMenu()->hide();
}

TEST(NiceListBox, RowsAreTwentyPixelsInTheirColours) {
    test::TestApp();
    CNiceListBox list;
    list.resize(200, 100);
    list.addItem(QStringLiteral("first"));
    list.addItem(QStringLiteral("second"));
    list.setCurrentRow(1);
    list.show();
    EXPECT_EQ(list.visualItemRect(list.item(0)).height(), CNiceListBox::kItemHeight);
    const QImage img = list.grab().toImage();
    // Rows are 20 pixels tall, so y 10 lies in row 0 and y 30 in row 1; the mask drops alpha
    // before the colours are compared.
    EXPECT_EQ(img.pixel(190, 10) & 0xFFFFFF, CNiceListBox::kNormalColour);
    EXPECT_EQ(img.pixel(190, 30) & 0xFFFFFF, CNiceListBox::kSelectedColour);
}

}  // namespace
}  // namespace orvel::ui
