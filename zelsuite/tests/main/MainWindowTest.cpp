// The main window: its tree and top entry, the selection of entries with their dialogs and toolbar
// actions, and the message log.
#include <QAction>
#include <QDir>
#include <QEventLoop>
#include <QPixmap>
#include <QPointer>
#include <QRegularExpression>
#include <QScrollArea>
#include <QScrollBar>
#include <QSplitter>
#include <QTest>
#include <QTimer>
#include <QToolBar>
#include <memory>
#include <thread>

#include "../support/GuiTestSupport.h"
#include "zelsuite/common/BaseDialog.h"
#include "zelsuite/common/BaseView.h"
#include "zelsuite/common/MessageLog.h"
#include "zelsuite/common/SuiteNls.h"
#include "zelsuite/config/CfgSuite.h"
#include "zelsuite/config/ConfigManager.h"
#include "zelsuite/main/DialogContainer.h"
#include "zelsuite/main/ZelSuiteDlg.h"
#include "zelsuite/main/ZelSuiteView.h"

namespace {

// Counts shutdown calls in a counter owned by its entry, so the count survives after the container
// has deleted the dialog.
class TestDialog : public BaseDialog {
public:
    explicit TestDialog(int* counter, QSize minimum = QSize()) : shutdowns(counter) {
        // The default QSize is invalid, which leaves the dialog's minimum size untouched.
        if (minimum.isValid()) setMinimumSize(minimum);
    }
    void shutdown() override { ++*shutdowns; }

private:
    int* shutdowns;
};

// An entry under the top item that records the dialogs it made.
class TestEntry : public BaseView {
public:
    // The dialogs need at least that much room when it is given.
    TestEntry(QTreeWidgetItem* parent, const QString& name, QAction* action, QSize minimumSize = QSize())
        : minimum(minimumSize) {
        // The item carries a pointer to this entry under Qt::UserRole, the same way the window
        // marks its top item. Selecting the item reaches the entry through that pointer.
        item = new QTreeWidgetItem(QTreeWidgetItem::Type);
        item->setText(0, name);
        item->setData(0, Qt::UserRole,
                      QVariant::fromValue(reinterpret_cast<quintptr>(static_cast<BaseView*>(this))));
        parent->addChild(item);
        // A null action adds nothing, so selecting this entry leaves the toolbar empty.
        if (action != nullptr) {
            actions.push_back(action);
        }
    }

    // Makes a new dialog on every call. The QPointer turns null once the container deletes that
    // dialog.
    BaseDialog* createDialog() override {
        TestDialog* dialog = new TestDialog(&shutdowns, minimum);
        made.push_back(dialog);
        return dialog;
    }

    QTreeWidgetItem* item;
    QSize minimum;
    // Every dialog made, oldest first.
    std::vector<QPointer<BaseDialog>> made;
    int shutdowns = 0;
};

} // namespace

// init writes the suite settings fixture and loads it before building the window, since the window
// is built from those settings. cleanup undoes these steps in reverse.
class MainWindowTest : public QObject {
    Q_OBJECT

private slots:
    void init() {
        dir = std::make_unique<TestProgramDir>();
        dir->write("ZelSuite.xml", SUITE_FILE_FIXTURE);
        suiteConfig = ConfigManager::loadCfgSuite();
        window = std::make_unique<ZelSuiteView>();
    }

    void cleanup() {
        window.reset();
        suiteConfig.setNull();
        dir.reset();
        SuiteNls::pSuiteNls = nullptr;
    }

    void builtWindow() {
        QCOMPARE(window->windowTitle(), QString("Norvane Suite"));
        QTreeWidget* tree = treeOf(*window);
        QVERIFY(tree->isHeaderHidden());
        QCOMPARE(tree->columnCount(), 1);
        QCOMPARE(tree->topLevelItemCount(), 1);
        QTreeWidgetItem* top = tree->topLevelItem(0);
        QCOMPARE(top->type(), int(QTreeWidgetItem::Type));
        QCOMPARE(top->text(0), QString("Norvane Suite"));
        QVERIFY(!top->icon(0).isNull());
        QCOMPARE(top->data(0, Qt::UserRole).value<quintptr>(),
                 reinterpret_cast<quintptr>(static_cast<BaseView*>(window.get())));
        QVERIFY(top->isExpanded());
        QVERIFY(top->isSelected());
        // The top item is selected but not current, so no dialog is shown until an item is made
        // current.
        QCOMPARE(tree->currentItem(), nullptr);
        QCOMPARE(window->findChild<DialogContainer*>("dialogContainer")->getDialog(), nullptr);
        QCOMPARE(messageListOf(*window)->count(), 0);
        QCOMPARE(messageListOf(*window)->selectionMode(), QAbstractItemView::NoSelection);
        // The driver is not installed here: no entry for the port, and its installation is offered.
        QCOMPARE(top->childCount(), 0);
        // The only action offered is installing the driver, and it is enabled.
        QCOMPARE(window->getActions().size(), 1u);
        QCOMPARE(window->getActions()[0]->text(), QString("Install Vandrel"));
        QVERIFY(window->getActions()[0]->isEnabled());
        QVERIFY(window->getVandrelView().isNull());

        // Once the window has gone the log shows nowhere, and a row posted then is no harm.
        QPointer<QListWidget> shownLog = messageListOf(*window);
        // Destroying the window destroys its list. A row posted after that must neither crash nor
        // show anywhere, and processEvents delivers anything that was queued.
        window.reset();
        QVERIFY(shownLog.isNull());
        MessageLog::post(MessageLog::MESSAGE_INFO, MessageLog::SOURCE_SUITE, QString("after the window"));
        QCoreApplication::processEvents();
    }

    // Types 0, 1 and 2 give black, blue and red; type 5 gives no colour. Each source number maps
    // to the name shown in front of the text, and an unknown source shows "?".
    void logRow_data() {
        QTest::addColumn<int>("type");
        QTest::addColumn<int>("source");
        QTest::addColumn<QString>("name");
        QTest::addColumn<QColor>("colour");
        QTest::newRow("information of the suite") << 0 << 1000 << "Suite" << QColor(Qt::black);
        QTest::newRow("notice of a command station") << 1 << 1 << "Velmora" << QColor(Qt::blue);
        QTest::newRow("error of a ZelService") << 2 << 1001 << "Zel" << QColor(Qt::red);
        QTest::newRow("feedback interface") << 1 << 2 << "HSI-88" << QColor(Qt::blue);
        QTest::newRow("driver installation") << 2 << 1002 << "Vandrel-Installer" << QColor(Qt::red);
        QTest::newRow("virtual port") << 0 << 1003 << "Vandrel" << QColor(Qt::black);
        QTest::newRow("unknown source") << 2 << 7 << "?" << QColor(Qt::red);
        QTest::newRow("unknown type") << 5 << 1000 << "Suite" << QColor();
    }

    void logRow() {
        QFETCH(int, type);
        QFETCH(int, source);
        QFETCH(QString, name);
        QFETCH(QColor, colour);
        window->showMessage(type, source, "Text <b>x</b> & more");
        QListWidget* list = messageListOf(*window);
        QCOMPARE(list->count(), 1);
        QListWidgetItem* row = list->item(0);
        // The row is a hh:mm:ss time, the source name and the text unchanged, with markup and &
        // kept literal. The name is escaped because "?" is special in a pattern.
        QRegularExpression form("^\\d\\d:\\d\\d:\\d\\d " + QRegularExpression::escape(name) +
                                ": Text <b>x</b> & more$");
        QVERIFY2(form.match(row->text()).hasMatch(), qPrintable(row->text()));
        QVariant foreground = row->data(Qt::ForegroundRole);
        if (colour.isValid()) {
            QCOMPARE(foreground.value<QBrush>().color(), colour);
        } else {
            // For an unknown type the row carries no foreground data at all, not even a default
            // colour.
            QVERIFY(!foreground.isValid());
        }
    }

    // 51 rows go in and the log keeps 50, so row 1 is dropped and rows 2 to 51 remain.
    void logKeepsTheNewest50Rows() {
        for (int i = 1; i <= 51; ++i) {
            window->showMessage(0, 1000, QString::number(i));
        }
        QListWidget* list = messageListOf(*window);
        QCOMPARE(list->count(), 50);
        QVERIFY(list->item(0)->text().endsWith(": 2"));
        QVERIFY(list->item(49)->text().endsWith(": 51"));
    }

    void rowPostedFromAnotherThread() {
        // Posted from a plain std::thread, so the row reaches the list only through the event
        // loop, which waitForLogRows runs.
        std::thread other([] { ZelSuiteView::postMessage(2, 1001, "from the starter"); });
        other.join();
        QVERIFY(waitForLogRows(*window, 1));
        QVERIFY(messageListOf(*window)->item(0)->text().endsWith(" Zel: from the starter"));
        // Without a window the row goes nowhere.
        window.reset();
        // With no window, the post goes nowhere and does not crash.
        ZelSuiteView::postMessage(2, 1001, "lost");
    }

    void selectionMakesAFreshDialogEachTime() {
        QTreeWidget* tree = treeOf(*window);
        QTreeWidgetItem* top = tree->topLevelItem(0);
        QAction* action = new QAction("A's action", window.get());
        TestEntry a(top, "A", action);
        TestEntry b(top, "B", nullptr);
        DialogContainer* container = window->findChild<DialogContainer*>("dialogContainer");
        QToolBar* toolbar = window->findChild<QToolBar*>("toolbar");
        window->show();
        QVERIFY(QTest::qWaitForWindowExposed(window.get()));

        // Selecting A, then B, then A makes three dialogs: two from A and one from B. The toolbar
        // follows the current entry's actions and is hidden when it has none.
        tree->setCurrentItem(a.item);
        QCOMPARE(toolbar->actions(), QList<QAction*>{action});
        QVERIFY(toolbar->isVisible());
        tree->setCurrentItem(b.item);
        QVERIFY(!toolbar->isVisible());
        QVERIFY(toolbar->actions().isEmpty());
        tree->setCurrentItem(a.item);
        QVERIFY(toolbar->isVisible());

        // Each replaced dialog is deleted, so only the newest one from A is still alive and inside
        // the container.
        QCOMPARE(a.made.size(), size_t(2));
        QCOMPARE(b.made.size(), size_t(1));
        QVERIFY(a.made[0].isNull());
        QVERIFY(b.made[0].isNull());
        QVERIFY(!a.made[1].isNull());
        QCOMPARE(container->getDialog(), a.made[1].data());
        QVERIFY(a.made[1]->isVisible());
        QVERIFY(container->isAncestorOf(a.made[1]));

        // A replaced dialog ended what it ran before it went; closing lets the dialog on show end its own.
        QCOMPARE(a.shutdowns, 1);
        window->close();
        QCOMPARE(a.shutdowns, 2);

        // Clearing the container deletes the dialog and shuts it down once more, giving 3. A later
        // shutdown with no dialog adds nothing.
        container->setDialog(nullptr);
        QVERIFY(a.made[1].isNull());
        QCOMPARE(container->getDialog(), nullptr);
        QCOMPARE(a.shutdowns, 3);
        container->shutdown();
        QCOMPARE(a.shutdowns, 3);

        // An item without an entry changes nothing.
        QTreeWidgetItem* bare = new QTreeWidgetItem(QTreeWidgetItem::Type);
        top->addChild(bare);
        // The bare item carries no entry pointer, so selecting it makes no dialog.
        tree->setCurrentItem(bare);
        QCOMPARE(container->getDialog(), nullptr);
        // Deleting the item also removes it from its parent. The window is then reset while a and
        // b, which the tree's items point to, still exist.
        delete bare;
        window.reset();
    }

    // The tree keeps the width and the log the height the user gave them, whatever room a dialog
    // needs: a dialog larger than its area scrolls there.
    void splittersKeepWhatTheUserSet() {
        QTreeWidget* tree = treeOf(*window);
        QTreeWidgetItem* top = tree->topLevelItem(0);
        TestEntry large(top, "Large", nullptr, QSize(1200, 900));
        TestEntry small(top, "Small", nullptr);
        window->resize(900, 560);
        window->show();
        QVERIFY(QTest::qWaitForWindowExposed(window.get()));
        QWidget* leftPanel = tree->parentWidget();
        auto* sides = qobject_cast<QSplitter*>(leftPanel->parentWidget());
        QVERIFY(sides != nullptr);
        auto* central = qobject_cast<QSplitter*>(sides->parentWidget());
        QVERIFY(central != nullptr);
        // The tree is set to 320 pixels wide and the log to 160 pixels high. The handle's width is
        // taken from the remaining space so the sizes add up to the splitter's whole size.
        sides->setSizes({320, sides->width() - 320 - sides->handleWidth()});
        central->setSizes({central->height() - 160 - central->handleWidth(), 160});
        const QList<int> sideSizes = sides->sizes();
        const QList<int> centralSizes = central->sizes();
        QCOMPARE(sideSizes[0], 320);
        QCOMPARE(centralSizes[1], 160);

        // Switching between the large and the small dialog and back must not move either splitter.
        for (TestEntry* entry : {&large, &small, &large}) {
            tree->setCurrentItem(entry->item);
            QCoreApplication::processEvents();
            QCOMPARE(sides->sizes(), sideSizes);
            QCOMPARE(central->sizes(), centralSizes);
            QCOMPARE(messageListOf(*window)->height(), 160);
        }
        // The large dialog keeps its size and is reached by scrolling.
        BaseDialog* dialog = large.made.back();
        QCOMPARE(dialog->size(), QSize(1200, 900));
        QScrollArea* area = nullptr;
        // Walks up the dialog's parents to the nearest scroll area.
        for (QWidget* w = dialog->parentWidget(); w != nullptr && area == nullptr; w = w->parentWidget())
            area = qobject_cast<QScrollArea*>(w);
        QVERIFY(area != nullptr);
        QVERIFY(area->horizontalScrollBar()->isVisible());
        QVERIFY(area->verticalScrollBar()->isVisible());
        window.reset();
    }

    // A dialog whose code still runs in an event loop of its own, after its modal window has gone, is not
    // pulled from under it: the newer selection's dialog takes its place once the loop is over.
    void aDialogInItsOwnLoopOutlivesTheLoop() {
        QTreeWidget* tree = treeOf(*window);
        QTreeWidgetItem* top = tree->topLevelItem(0);
        TestEntry a(top, "A", nullptr);
        TestEntry b(top, "B", nullptr);
        DialogContainer* container = window->findChild<DialogContainer*>("dialogContainer");
        window->show();
        QVERIFY(QTest::qWaitForWindowExposed(window.get()));
        tree->setCurrentItem(a.item);
        QPointer<BaseDialog> first = a.made.at(0).data();
        bool aliveAfterLoop = false;
        {
            // While this object exists, the first dialog counts as running its own loop. The
            // selection made inside the loop must then wait instead of deleting it.
            BaseDialog::ModalWait wait(first.data());
            QEventLoop loop;
            // A delay of 0 fires inside the loop, so B is selected while the wait is active. The
            // 300 ms timer ends the loop.
            QTimer::singleShot(0, [&] { tree->setCurrentItem(b.item); });
            QTimer::singleShot(300, &loop, &QEventLoop::quit);
            loop.exec();
            // Checked while the wait still exists. Once the block ends, the replacement goes ahead
            // and the first dialog is deleted.
            aliveAfterLoop = !first.isNull();
        }
        QVERIFY(aliveAfterLoop);
        QVERIFY(QTest::qWaitFor([&] { return first.isNull(); }, 5000));
        // Only one dialog from B was made, even though the replacement was delayed.
        QCOMPARE(b.made.size(), size_t(1));
        QCOMPARE(container->getDialog(), b.made[0].data());
        QVERIFY(b.made[0]->isVisible());
        window.reset();
    }

    void topEntryShowsTheSuiteSettings() {
        window->show();
        QVERIFY(QTest::qWaitForWindowExposed(window.get()));
        QTreeWidget* tree = treeOf(*window);
        // Making the top item current shows the suite's own settings dialog with the driver
        // installation action.
        tree->setCurrentItem(tree->topLevelItem(0));
        DialogContainer* container = window->findChild<DialogContainer*>("dialogContainer");
        QVERIFY(qobject_cast<ZelSuiteDlg*>(container->getDialog()) != nullptr);
        QToolBar* toolbar = window->findChild<QToolBar*>("toolbar");
        QVERIFY(toolbar->isVisible());
        QCOMPARE(toolbar->actions().size(), 1);
        QCOMPARE(toolbar->actions()[0]->text(), QString("Install Vandrel"));
    }

    void everyResourceLoads() {
        const QStringList expected = {"IconFeedback.png",        "IconKeyboard.png", "IconLocoProgrammer.png",
                                      "IconQuenorFinder.png",    "IconService.png",  "IconSystem.png",
                                      "IconTrainController.png", "IconVandrel.png",  "IconVandrelMinus.png",
                                      "IconVandrelPlus.png",     "IconZEL.png",      "LogoSuite.bmp"};
        // The resource folder must hold exactly these files, listed by name. Each one must also
        // load as a picture.
        QStringList present = QDir(":/resources").entryList(QDir::Files, QDir::Name);
        QCOMPARE(present, expected);
        for (const QString& name : expected) {
            QPixmap picture(":/resources/" + name);
            QVERIFY2(!picture.isNull(), qPrintable(name));
        }
    }

private:
    // Declared before the window so that, in the implicit destruction order, the window is
    // destroyed before the directory its settings came from.
    std::unique_ptr<TestProgramDir> dir;
    std::unique_ptr<ZelSuiteView> window;
};

// Creates the application object that the widgets need, then runs every private slot as a test.
QTEST_MAIN(MainWindowTest)
#include "MainWindowTest.moc"
