/*
 * Checks the message dialog from two sides. Layout tests build a TMessageForm, call prepare() and
 * read sizes, captions and visibility from it directly. Interaction tests call
 * ShowMessageDialog(), which returns the 1-based number of the button that ended the dialog;
 * before the call they install a responder, which receives the live form and presses keys or
 * buttons in place of a user. What the responder sees is copied into locals and compared after the
 * call returns. The responder is shared state that outlives a test, so it is cleared after each
 * one.
 */
#include <QApplication>
#include <QCheckBox>
#include <QKeyEvent>
#include <QLabel>
#include <QPushButton>
#include <QRegularExpression>
#include <QScreen>
#include <QTest>

#include "app/MessageDialog.h"

using namespace qel;

// Qt Test runs the private slots as tests in declaration order; a slot ending in _data fills the
// table for the slot of the same name, which then runs once per row.
class TestMessageDialog : public QObject {
    Q_OBJECT

private slots:
    // Runs after every test function and every data row. Most responders capture locals by
    // reference, so one left installed would refer to variables of a test that has already ended.
    void cleanup() { SetMessageDialogResponder({}); }

    // Widths follow the button count: 109 for one, and 88 more for each further button, so 197 for
    // two and 285 for three. Caption lists outside the range of one to three fall back to a single
    // OK, and the default number is clamped to the visible buttons.
    void buttons_data()
    {
        QTest::addColumn<QString>("buttons");
        QTest::addColumn<int>("defaultButton");
        QTest::addColumn<int>("visibleCount");
        QTest::addColumn<int>("expectedDefault");
        QTest::addColumn<int>("minWidth");
        QTest::newRow("OK") << "OK" << 1 << 1 << 1 << 109;
        QTest::newRow("Yes/No") << "Yes\r\nNo" << 1 << 2 << 1 << 197;
        QTest::newRow("three") << "Abort\nRetry\nIgnore" << 1 << 3 << 1 << 285;
        QTest::newRow("default 3 of 2 -> 2") << "Retry\r\nCancel" << 3 << 2 << 2 << 197;
        QTest::newRow("default 0 -> 1") << "Retry\r\nCancel" << 0 << 2 << 1 << 197;
        QTest::newRow("default 3 of 3") << "A\nB\nC" << 3 << 3 << 3 << 285;
        QTest::newRow("no caption -> OK") << "" << 1 << 1 << 1 << 109;
        QTest::newRow("four captions -> OK") << "A\nB\nC\nD" << 1 << 1 << 1 << 109;
    }

    void buttons()
    {
        QFETCH(QString, buttons);
        QFETCH(int, defaultButton);
        QFETCH(int, visibleCount);
        QFETCH(int, expectedDefault);
        QFETCH(int, minWidth);

        TMessageForm form;
        // Splitting an empty string yields a list holding one empty string, not an empty list, so
        // the no-caption case has to be built separately.
        const QStringList captions =
            buttons.isEmpty() ? QStringList() : buttons.split(QRegularExpression("\r?\n"));
        // An empty message: the button floor alone decides the width.
        form.prepare("T", "", captions, IconNone, defaultButton, nullptr, false);
        int visible = 0;
        // Button numbers start at 1 and all three buttons exist whatever the captions.
        // isVisibleTo(&form) tells whether a button would appear once the form is shown; plain
        // isVisible() would be false while the form is hidden.
        for (int i = 1; i <= 3; ++i)
            visible += form.button(i)->isVisibleTo(&form) ? 1 : 0;
        QCOMPARE(visible, visibleCount);
        QVERIFY(form.button(expectedDefault)->isDefault());
        QCOMPARE(form.width(), minWidth);
        if (visibleCount >= 2) {
            // The first caption sits on the rightmost button.
            QCOMPARE(form.button(1)->text(), captions[0]);
            QCOMPARE(form.button(2)->text(), captions[1]);
            QVERIFY(form.button(1)->x() > form.button(2)->x());
        } else {
            // Reached with one caption, which must be used as given, and with zero or four
            // captions, where the fallback text is expected.
            QCOMPARE(form.button(1)->text(), captions.size() == 1 ? captions[0] : QString("OK"));
        }
    }

    void sizing()
    {
        TMessageForm form;
        const int lh = form.lineHeight();
        QVERIFY(lh > 0);

        // One short line: narrowed to text + 6 + the 100 pixels around the memo, not below
        // 109; height = design less the hidden check box.
        form.prepare("T", "Hi", {"OK"}, IconError, 1, nullptr, false);
        // 304 is the memo width at the design width: 404 less the 100 pixels around it. Widths are
        // fractional, so they are rounded up to whole pixels. A text 12 wide gives 100 + 12 + 6 =
        // 118, while one 2 wide gives 108 and is raised to 109.
        const int hi = int(std::ceil(form.memo()->lineWidths(304).first()));
        QCOMPARE(form.width(), std::max(109, 100 + hi + 6));
        QVERIFY(form.width() < 404);
        QCOMPARE(form.height(), 139 - 17);
        QVERIFY(form.image(IconError)->isVisibleTo(&form));
        QVERIFY(!form.image(IconQuestion)->isVisibleTo(&form));
        QVERIFY(!form.checkBox()->isVisibleTo(&form));

        // Five display lines (CR, LF and CR LF all break): the memo and dialog grow by 5 lines less 40.
        TMessageForm five;
        five.prepare("T", "a\nb\r\nc\rd\ne", {"OK"}, IconNone, 1, nullptr, false);
        QCOMPARE(five.memo()->lineWidths(304).size(), 5);
        // The memo has room for 40 pixels of text before anything grows. With a line height of 16,
        // five lines need 80, so the dialog becomes 122 + 40 = 162; with a line height of 8 they
        // fit exactly and it stays at 122.
        QCOMPARE(five.height(), 139 - 17 + std::max(0, 5 * lh - 40));
        QCOMPARE(five.memo()->height(), std::max(40, 5 * lh));

        // A final line break adds no line.
        TMessageForm trailing;
        trailing.prepare("T", "a\r\n", {"OK"}, IconNone, 1, nullptr, false);
        QCOMPARE(trailing.memo()->lineWidths(304).size(), 1);

        // A long line wraps at the memo's width and keeps the design width.
        TMessageForm wide;
        const QString longLine = QString("word ").repeated(40).trimmed();
        wide.prepare("T", longLine, {"OK"}, IconNone, 1, nullptr, false);
        QCOMPARE(wide.width(), 404);
        const int wrapped = int(wide.memo()->lineWidths(304).size());
        QVERIFY(wrapped > 1);
        // Lines made by wrapping count towards the height just like lines made by explicit breaks.
        QCOMPARE(wide.height(), 139 - 17 + std::max(0, wrapped * lh - 40));

        // Narrowed to the text width + 6, plus the 100 pixels around the memo, floor 197.
        TMessageForm mid;
        mid.prepare("T", "Overwrite existing file?", {"Yes", "No"}, IconQuestion, 1, nullptr, false);
        const qreal w = mid.memo()->lineWidths(304).first();
        QCOMPARE(mid.width(), std::max(197, 100 + int(std::ceil(w)) + 6));
        QVERIFY(mid.width() < 404);
        QCOMPARE(mid.memo()->width(), mid.width() - 100);
    }

    void checkBoxKeepsDesignHeight()
    {
        TMessageForm form;
        const QString caption = "Don't ask again";
        // A non-null caption pointer brings up the check box and the last argument sets its
        // initial state. The 17 pixels taken off in the other tests then stay in the height.
        form.prepare("T", "", {"OK"}, IconNone, 1, &caption, true);
        QVERIFY(form.checkBox()->isVisibleTo(&form));
        QVERIFY(form.checkBox()->isChecked());
        QCOMPARE(form.height(), 139);
    }

    // The dialog is centred on the reference and then pushed back inside the work area. For "right
    // edge", x would be 900 + 145 = 1045, beyond the limit of 1024 - 109 = 915, so 915 is
    // expected. For "bottom edge", y would be 700 + 139 = 839 and is held at 646. An empty
    // reference centres on the work area itself.
    void placement_data()
    {
        QTest::addColumn<QRect>("reference");
        QTest::addColumn<QPoint>("expected");
        // The dialog is 109 x 122 here (one OK button, one short line).
        QTest::newRow("centred") << QRect(100, 100, 400, 300)
                                 << QPoint(100 + (400 - 109) / 2, 100 + (300 - 122) / 2);
        QTest::newRow("off the top left") << QRect(-10, -10, 100, 100)
                                               << QPoint(0, 0);
        QTest::newRow("right edge") << QRect(900, 100, 400, 300)
                                    << QPoint(1024 - 109, 100 + (300 - 122) / 2);
        QTest::newRow("bottom edge") << QRect(0, 700, 100, 400) << QPoint(0, 768 - 122);
        QTest::newRow("no reference: work-area centre") << QRect()
                                                        << QPoint((1024 - 109) / 2, (768 - 122) / 2);
    }

    void placement()
    {
        QFETCH(QRect, reference);
        QFETCH(QPoint, expected);
        TMessageForm form;
        form.prepare("T", "", {"OK"}, IconNone, 1, nullptr, false);
        // The expected positions are worked out from this size, so a change in layout is reported
        // here first and not as a wrong position.
        QCOMPARE(form.size(), QSize(109, 122));
        // Passing a fixed work area keeps the result independent of the screen the test runs on.
        form.place(reference, QRect(0, 0, 1024, 768));
        QCOMPARE(form.pos(), expected);
    }

    void pressingButtonsReturnsTheirNumber_data()
    {
        QTest::addColumn<int>("press");
        QTest::newRow("Yes") << 1;
        QTest::newRow("No") << 2;
    }

    void pressingButtonsReturnsTheirNumber()
    {
        QFETCH(int, press);
        QString seenTitle, seenText;
        bool yesFocused = false;
        SetMessageDialogResponder([&](TMessageForm &f) {
            seenTitle = f.windowTitle();
            seenText = f.memo()->text();
            // Asks the form for its own focus widget, which is known even when the window is not
            // active.
            yesFocused = f.focusWidget() == f.button(1);
            f.button(press)->click();
        });
        const int r = ShowMessageDialog("Confirm", "Overwrite existing file?", "Yes\r\nNo",
                                        IconQuestion, 1);
        QCOMPARE(r, press);
        QCOMPARE(seenTitle, QString("Confirm"));
        QCOMPARE(seenText, QString("Overwrite existing file?"));
        QVERIFY(yesFocused);
    }

    void enterPressesDefaultEscapeAndCloseDoNothing()
    {
        bool openAfterEscape = false, openAfterClose = false, secondFocused = false;
        SetMessageDialogResponder([&](TMessageForm &f) {
            secondFocused = f.focusWidget() == f.button(2);
            // QDialog normally rejects on Escape, so the dialog staying visible shows that this
            // default is suppressed.
            QTest::keyClick(&f, Qt::Key_Escape);
            openAfterEscape = f.isVisible();
            f.close(); // what Alt+F4 asks for
            openAfterClose = f.isVisible();
            // Ends the dialog through button 2, which is also the default here, so the call must
            // return 2.
            QTest::keyClick(f.button(2), Qt::Key_Return);
        });
        const int r = ShowMessageDialog("T", "Retry?", "Retry\r\nCancel", IconWarning, 2);
        QVERIFY(secondFocused);
        QVERIFY(openAfterEscape);
        QVERIFY(openAfterClose);
        QCOMPARE(r, 2);
    }

    // Enter, keypad Enter and Space press the focused button, whichever it is; Escape does
    // nothing. The default button only decides which button has the focus at the start.
    void keysPressTheFocusedButton_data()
    {
        QTest::addColumn<QString>("buttons");
        QTest::addColumn<int>("focus");
        QTest::addColumn<int>("key");
        QTest::addColumn<int>("modifiers");
        QTest::addColumn<bool>("closes");
        const QString lists[] = {QStringLiteral("Yes\r\nNo"), QStringLiteral("Yes\r\nNo\r\nCancel")};
        struct Key {
            const char *name;
            int key;
            int modifiers;
            bool closes;
        };
        const Key keys[] = {{"Enter", Qt::Key_Return, Qt::NoModifier, true},
                            {"keypad Enter", Qt::Key_Enter, Qt::KeypadModifier, true},
                            {"Space", Qt::Key_Space, Qt::NoModifier, true},
                            {"Escape", Qt::Key_Escape, Qt::NoModifier, false}};
        for (const QString &list : lists) {
            // The captions are joined by CR LF, so the number of buttons is the number of
            // separators plus one. The two lists give 2 x 4 + 3 x 4 = 20 rows.
            const int count = int(list.count(QStringLiteral("\r\n"))) + 1;
            for (int focus = 1; focus <= count; ++focus)
                for (const Key &k : keys)
                    QTest::addRow("%d buttons, focus on %d, %s", count, focus, k.name)
                        << list << focus << k.key << k.modifiers << k.closes;
        }
    }

    void keysPressTheFocusedButton()
    {
        QFETCH(QString, buttons);
        QFETCH(int, focus);
        QFETCH(int, key);
        QFETCH(int, modifiers);
        QFETCH(bool, closes);
        bool closedByKey = false, focusedAsAsked = false;
        SetMessageDialogResponder([&](TMessageForm &f) {
            // QApplication::focusWidget() is null unless a window of the application is active, so
            // activation has to come before the focus checks and the key press.
            f.activateWindow();
            QVERIFY(QTest::qWaitForWindowActive(&f));
            f.button(focus)->setFocus(Qt::TabFocusReason);
            focusedAsAsked = QApplication::focusWidget() == f.button(focus);
            // The key goes to the widget that really holds the focus, as a real key press would,
            // rather than to the form.
            QTest::keyClick(QApplication::focusWidget(), Qt::Key(key),
                            Qt::KeyboardModifiers(modifiers));
            closedByKey = !f.isVisible();
            // Escape leaves the dialog open, so a click must end it for ShowMessageDialog() to
            // return. Clicking the same button keeps the later check of the result valid for every
            // row, and closedByKey is recorded beforehand so the click cannot affect it.
            if (!closedByKey)
                f.button(focus)->click();
        });
        // The default stays at 1 in every row, so the rows focusing button 2 or 3 show that the
        // focus, not the default, decides the answer.
        const int r = ShowMessageDialog("Warning", "Clear all codes?", buttons, IconQuestion, 1);
        QVERIFY(focusedAsAsked);
        QCOMPARE(closedByKey, closes);
        QCOMPARE(r, focus);
    }

    // "Clear all codes", Tab, Enter: the Tab moves to "No" and Enter answers No.
    void tabThenEnterAnswersNo()
    {
        bool startedOnYes = false;
        SetMessageDialogResponder([&](TMessageForm &f) {
            f.activateWindow();
            QVERIFY(QTest::qWaitForWindowActive(&f));
            startedOnYes = QApplication::focusWidget() == f.button(1);
            QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
            QTest::keyClick(QApplication::focusWidget(), Qt::Key_Return);
            // Ends the dialog if the keys did not. This answers 1, which differs from the expected
            // 2, so the test fails instead of waiting.
            if (f.isVisible())
                f.button(1)->click();
        });
        QCOMPARE(ShowMessageDialog("Warning", "Overwrite existing file?", "Yes\r\nNo", IconQuestion, 1), 2);
        QVERIFY(startedOnYes);
    }

    // No minimise, maximise or close button: only a button of the dialog ends it.
    void noTitleBarButtons()
    {
        TMessageForm f;
        const Qt::WindowFlags flags = f.windowFlags();
        // CustomizeWindowHint turns off the default title bar decorations, leaving only those
        // requested explicitly, here the title.
        QVERIFY(flags & Qt::CustomizeWindowHint);
        QVERIFY(flags & Qt::WindowTitleHint);
        QVERIFY(!(flags & Qt::WindowMinimizeButtonHint));
        QVERIFY(!(flags & Qt::WindowMaximizeButtonHint));
        QVERIFY(!(flags & Qt::WindowCloseButtonHint));
        QVERIFY(!(flags & Qt::WindowSystemMenuHint));
    }

    void checkStateComesBack()
    {
        const QString caption = "Remember";
        // Starts as false, the opposite of what the responder sets, so a true value afterwards
        // shows that the box was written back through the pointer.
        bool state = false;
        SetMessageDialogResponder([](TMessageForm &f) {
            f.checkBox()->setChecked(true);
            f.button(1)->click();
        });
        QCOMPARE(ShowMessageDialog("T", "x", "OK", IconNone, 1, &caption, &state), 1);
        QVERIFY(state);
    }
};

// Supplies main() with the QApplication that widgets require. The moc output is included below
// because the Q_OBJECT class is defined in this source file and not in a header.
QTEST_MAIN(TestMessageDialog)
#include "tst_messagedialog.moc"
