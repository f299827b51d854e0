// Keys that queue a lookup, followed by further keys before the lookup has run (key repeat, a
// quick hand): each key acts after the lookup of the one before it.
#include <QFile>
#include <QLineEdit>
#include <QStringList>
#include <QTest>

#include <memory>
#include <string>
#include <vector>

#include "gui/nosuchpicker.h"
#include "support/gui_fixture.h"

using furlox::guitest::MainWindow;

namespace {

void Lookup(MainWindow& w, const char* name) {
    QTest::keyClicks(&w.NameEdit(), QString::fromLatin1(name));
    QTest::keyClick(&w.NameEdit(), Qt::Key_Return);
}

// The horse names at the head of the horse reports appended after line from.
QStringList ReportedHorses(MainWindow& w, std::size_t from) {
    QStringList horses;
    const std::vector<std::string> lines = w.Lines();
    for (std::size_t start = from; start + 24 <= lines.size(); start += 24) {
        for (const char* name : {"SEA LARK", "AFTERGLOW", "ALMERIN"}) {
            for (std::size_t i = start; i < start + 3; ++i) {
                if (lines[i].find(name) != std::string::npos) {
                    horses << QString::fromLatin1(name);
                    i = start + 3;
                }
            }
        }
    }
    return horses;
}

}  // namespace

class QueuedKeysTest : public QObject {
    Q_OBJECT

  private slots:
    void initTestCase() { profile_ = std::make_unique<furlox::guitest::TestProfile>(); }
    void init() { QFile::remove(profile_->HistoryPath()); }
    void cleanup() {
        QCOMPARE(furlox::guitest::SweepModalWindows(), 0);
        QCOMPARE(furlox::guitest::UnansweredModalWindows(), 0);
    }

    void keysBeforeTheQueuedLookup_data() {
        QTest::addColumn<QStringList>("looked");
        QTest::addColumn<bool>("chartFirst");
        QTest::addColumn<QList<int>>("keys");
        QTest::addColumn<QStringList>("reported");
        QTest::newRow("Up held at the newest chart")
            << QStringList{"SEA LARK"} << true << QList<int>{Qt::Key_Up, Qt::Key_Up, Qt::Key_Up}
            << QStringList{"SEA LARK"};
        QTest::newRow("Right twice through the recent horses")
            << QStringList{"SEA LARK", "AFTERGLOW", "ALMERIN"} << false
            << QList<int>{Qt::Key_Right, Qt::Key_Right} << QStringList{"AFTERGLOW", "SEA LARK"};
    }
    void keysBeforeTheQueuedLookup() {
        QFETCH(QStringList, looked);
        QFETCH(bool, chartFirst);
        QFETCH(QList<int>, keys);
        QFETCH(QStringList, reported);
        MainWindow w(profile_->Path());
        for (const QString& name : looked) Lookup(w, name.toLatin1().constData());
        if (chartFirst) QTest::keyClick(&w.NameEdit(), Qt::Key_Down);
        const std::size_t before = w.Lines().size();
        int modalWindows = 0;
        furlox::guitest::WhenModal([&](QWidget& modal) {
            ++modalWindows;
            QTest::keyClick(&modal, Qt::Key_Escape);
        });

        // Back to back, with no event handled in between.
        for (int key : keys) QTest::keyClick(&w.NameEdit(), static_cast<Qt::Key>(key));
        QTest::qWait(150);

        QCOMPARE(modalWindows, 0);
        QCOMPARE(w.Lines().size(), before + 24 * static_cast<std::size_t>(reported.size()));
        QCOMPARE(ReportedHorses(w, before), reported);
        QVERIFY(w.NameEdit().text().isEmpty());
        furlox::guitest::SweepModalWindows();
    }

    void aCommandRightAfterAStepOpensOnceTheLookupIsDone() {
        MainWindow w(profile_->Path());
        Lookup(w, "SEA LARK");
        Lookup(w, "AFTERGLOW");  // trained by another trainer than SEA LARK
        const std::size_t before = w.Lines().size();
        std::size_t linesWhenPickerOpened = 0;
        QString pickerCentre;
        furlox::guitest::WhenModal([&](QWidget& modal) {
            auto* picker = qobject_cast<TNoSuchTRAINER*>(&modal);
            QVERIFY(picker != nullptr);
            linesWhenPickerOpened = w.Lines().size();
            pickerCentre = picker->List()->item(7)->text().trimmed();
            QTest::keyClick(picker->List(), Qt::Key_Escape);
        });
        QTest::keyClick(&w.NameEdit(), Qt::Key_Right);
        QTest::keyClick(&w.NameEdit(), Qt::Key_F11);
        QTest::qWait(100);
        // The step's lookup ran before the picker came up, not while it stood open: the
        // picker stands on the trainer of the horse the step brought.
        QCOMPARE(linesWhenPickerOpened, before + 24);
        QCOMPARE(w.Lines().size(), before + 24);
        QCOMPARE(ReportedHorses(w, before), QStringList{"SEA LARK"});
        const std::string trainer = w.db.TrainerNameByNumber(w.db.CurrentTrainer).substr(0, 16);
        QCOMPARE(pickerCentre, QString::fromLatin1(trainer.c_str()).trimmed());
    }

  private:
    std::unique_ptr<furlox::guitest::TestProfile> profile_;
};

FURLOX_GUI_TEST_MAIN(QueuedKeysTest)
#include "review_queued_keys.moc"
