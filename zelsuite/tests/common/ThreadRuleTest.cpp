// The suite's one thread rule (common/GuiThread.h), for every adapter of a client-library object and for
// runOnThreadOf: a call made on another thread reaches the GUI thread's receiver queued, with its values;
// a call made on the GUI thread reaches it before the call returns; a queued call whose receiver has
// gone is dropped with it.
#include <QCoreApplication>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QTest>
#include <QThread>
#include <functional>
#include <memory>
#include <thread>
#include <vector>

#include "vorn/core/Pointer.h"
#include "zel_client/errors/CommunicationException.h"
#include "zel_client/model/LocoDecoder.h"
#include "zel_client/model/ProgramMode.h"
#include "zelsuite/common/GuiThread.h"
#include "zelsuite/common/PowerModel.h"
#include "zelsuite/feedback/FeedbackModel.h"
#include "zelsuite/keyboard/SwitchDecoderModel.h"
#include "zelsuite/programmer/ProgramModel.h"
#include "zelsuite/service/ServiceModel.h"
#include "zelsuite/system/SystemModel.h"
#include "zelsuite/traincontrol/LocoDecoderModel.h"

namespace {

// What a receiver saw: the values of each call that reached it, and whether all came on the GUI thread.
struct Seen {
    QStringList values;
    bool offGuiThread = false;

    void add(const QString& value) {
        offGuiThread = offGuiThread || QThread::currentThread() != QCoreApplication::instance()->thread();
        values.append(value);
    }
};

// One adapter: makes it, connects one of its signals to the receiver, and makes one listener call as
// the client library would.
struct Adapter {
    std::function<std::unique_ptr<QObject>()> make;
    std::function<void(QObject* model, QObject* receiver, Seen& seen)> connect;
    std::function<void(QObject* model)> call;
    // The values the call reaches the receiver with.
    QString expected;
};

template <class Model> Model* as(QObject* model) {
    return static_cast<Model*>(model);
}

template <class Model> std::unique_ptr<QObject> makeModel() {
    return std::make_unique<Model>();
}

std::vector<std::pair<const char*, Adapter>> adapters() {
    using zel_client::LocoDecoder;
    const vorn::Pointer<vorn::CommunicationException> failure =
        vorn::DynamicPointer<vorn::CommunicationException>(
            new vorn::CommunicationException("Verbindung gest\xF6rt"));
    return {
        {"locomotive speed",
         {makeModel<LocoDecoderModel>,
          [](QObject* m, QObject* r, Seen& s) {
              QObject::connect(as<LocoDecoderModel>(m), &LocoDecoderModel::speedChanged, r,
                               [&s](unsigned int step, int direction) {
                                   s.add(QString("%1 %2").arg(step).arg(direction));
                               });
          },
          [](QObject* m) {
              as<LocoDecoderModel>(m)->notifySpeedChanged(vorn::Pointer<LocoDecoder>(), 12,
                                                          LocoDecoder::DIRECTION_REARWARDS);
          },
          "12 2"}},
        {"locomotive emergency stop",
         {makeModel<LocoDecoderModel>,
          [](QObject* m, QObject* r, Seen& s) {
              QObject::connect(as<LocoDecoderModel>(m), &LocoDecoderModel::emergencyStopChanged, r,
                               [&s](bool on) { s.add(QString::number(on)); });
          },
          [](QObject* m) {
              as<LocoDecoderModel>(m)->notifyEmergencyStopChanged(vorn::Pointer<LocoDecoder>(), true);
          },
          "1"}},
        {"locomotive toggle impulse",
         {makeModel<LocoDecoderModel>,
          [](QObject* m, QObject* r, Seen& s) {
              QObject::connect(as<LocoDecoderModel>(m), &LocoDecoderModel::toggleImpulseChanged, r,
                               [&s](bool on) { s.add(QString::number(on)); });
          },
          [](QObject* m) {
              as<LocoDecoderModel>(m)->notifyToggleImpulseChanged(vorn::Pointer<LocoDecoder>(), true);
          },
          "1"}},
        {"locomotive function",
         {makeModel<LocoDecoderModel>,
          [](QObject* m, QObject* r, Seen& s) {
              QObject::connect(
                  as<LocoDecoderModel>(m), &LocoDecoderModel::functionChanged, r,
                  [&s](unsigned int id, unsigned int value) { s.add(QString("%1 %2").arg(id).arg(value)); });
          },
          [](QObject* m) {
              as<LocoDecoderModel>(m)->notifyFunctionChanged(vorn::Pointer<LocoDecoder>(), 7, 1);
          },
          "7 1"}},
        {"locomotive protocol",
         {makeModel<LocoDecoderModel>,
          [](QObject* m, QObject* r, Seen& s) {
              QObject::connect(as<LocoDecoderModel>(m), &LocoDecoderModel::protocolChanged, r,
                               [&s] { s.add("protocol"); });
          },
          [](QObject* m) {
              as<LocoDecoderModel>(m)->notifyProtocolChanged(vorn::Pointer<LocoDecoder>(),
                                                             vorn::Pointer<zel_client::LocoProtocol>());
          },
          "protocol"}},
        {"accessory decoder port",
         {makeModel<SwitchDecoderModel>,
          [](QObject* m, QObject* r, Seen& s) {
              QObject::connect(as<SwitchDecoderModel>(m), &SwitchDecoderModel::portChanged, r,
                               [&s](unsigned int port, unsigned int state) {
                                   s.add(QString("%1 %2").arg(port).arg(state));
                               });
          },
          [](QObject* m) {
              as<SwitchDecoderModel>(m)->notifyPortChanged(vorn::Pointer<zel_client::SwitchDecoder>(), 1, 1);
          },
          "1 1"}},
        {"contact value",
         {makeModel<FeedbackModel>,
          [](QObject* m, QObject* r, Seen& s) {
              QObject::connect(as<FeedbackModel>(m), &FeedbackModel::valueChanged, r,
                               [&s](unsigned int value) { s.add(QString::number(value)); });
          },
          [](QObject* m) {
              as<FeedbackModel>(m)->notifyValueChanged(vorn::Pointer<zel_client::Feedback>(), 3);
          },
          "3"}},
        {"power",
         {makeModel<PowerModel>,
          [](QObject* m, QObject* r, Seen& s) {
              QObject::connect(as<PowerModel>(m), &PowerModel::powerChanged, r,
                               [&s](bool on) { s.add(QString::number(on)); });
          },
          [](QObject* m) { as<PowerModel>(m)->notifyPowerChanged(true); }, "1"}},
        {"power short circuit",
         {makeModel<PowerModel>,
          [](QObject* m, QObject* r, Seen& s) {
              QObject::connect(as<PowerModel>(m), &PowerModel::shortCircuit, r,
                               [&s](bool on) { s.add(QString::number(on)); });
          },
          [](QObject* m) { as<PowerModel>(m)->notifyShortCircuit(true); }, "1"}},
        {"programming mode",
         {makeModel<ProgramModel>,
          [](QObject* m, QObject* r, Seen& s) {
              QObject::connect(as<ProgramModel>(m), &ProgramModel::programModeChanged, r,
                               [&s](int mode) { s.add(QString::number(mode)); });
          },
          [](QObject* m) {
              as<ProgramModel>(m)->notifyProgramModeChanged(vorn::DynamicPointer<zel_client::ProgramMode>(
                  new zel_client::ProgramMode(zel_client::ProgramMode::PROGRAM_MODE_LONG_TOGGLE)));
          },
          "2"}},
        {"programming short circuit",
         {makeModel<ProgramModel>,
          [](QObject* m, QObject* r, Seen& s) {
              QObject::connect(as<ProgramModel>(m), &ProgramModel::shortCircuit, r,
                               [&s](bool on) { s.add(QString::number(on)); });
          },
          [](QObject* m) { as<ProgramModel>(m)->notifyProgramShortCircuit(true); }, "1"}},
        {"finder progress",
         {makeModel<ProgramModel>,
          [](QObject* m, QObject* r, Seen& s) {
              QObject::connect(as<ProgramModel>(m), &ProgramModel::finderProgress, r,
                               [&s](unsigned int uid) { s.add(QString::number(uid, 16)); });
          },
          [](QObject* m) { as<ProgramModel>(m)->notifyFinderProgress(0xfedcba98u); }, "fedcba98"}},
        {"system error",
         {makeModel<SystemModel>,
          [](QObject* m, QObject* r, Seen& s) {
              QObject::connect(
                  as<SystemModel>(m), &SystemModel::systemError, r,
                  [&s](QString text, unsigned int code) { s.add(QString("%1 %2").arg(text).arg(code)); });
          },
          // ISO-8859-1 text, as the library gives it.
          [](QObject* m) { as<SystemModel>(m)->notifySystemError("Ger\xE4t", 17); },
          QString::fromLatin1("Ger\xE4t 17")}},
        {"system restart",
         {makeModel<SystemModel>,
          [](QObject* m, QObject* r, Seen& s) {
              QObject::connect(as<SystemModel>(m), &SystemModel::systemRestarted, r,
                               [&s] { s.add("restart"); });
          },
          [](QObject* m) { as<SystemModel>(m)->notifySystemRestart(); }, "restart"}},
        {"service connect",
         {makeModel<ServiceModel>,
          [](QObject* m, QObject* r, Seen& s) {
              QObject::connect(as<ServiceModel>(m), &ServiceModel::connected, r, [&s] { s.add("connect"); });
          },
          [](QObject* m) { as<ServiceModel>(m)->notifyConnect(); }, "connect"}},
        {"service end",
         {makeModel<ServiceModel>,
          [](QObject* m, QObject* r, Seen& s) {
              QObject::connect(as<ServiceModel>(m), &ServiceModel::disconnected, r,
                               [&s](unsigned int connection) { s.add(QString::number(connection)); });
          },
          // No connection listened to yet.
          [](QObject* m) { as<ServiceModel>(m)->notifyDisconnect(); }, "0"}},
        {"service failure",
         {makeModel<ServiceModel>,
          [](QObject* m, QObject* r, Seen& s) {
              QObject::connect(as<ServiceModel>(m), &ServiceModel::communicationFailed, r,
                               [&s](QString message) { s.add(message); });
          },
          [failure](QObject* m) { as<ServiceModel>(m)->notifyCommunicationException(failure); },
          QString::fromLatin1(failure->getMessage().c_str())}},
    };
}

// Runs call on a thread of its own and waits for its end.
void onOtherThread(const std::function<void()>& call) {
    std::thread other(call);
    other.join();
}

} // namespace

class ThreadRuleTest : public QObject {
    Q_OBJECT

private slots:
    void adapterCallsReachTheGuiThread_data() {
        QTest::addColumn<int>("index");
        const auto table = adapters();
        for (std::size_t i = 0; i < table.size(); ++i) {
            QTest::newRow(table[i].first) << static_cast<int>(i);
        }
    }

    void adapterCallsReachTheGuiThread() {
        QFETCH(int, index);
        const Adapter adapter = adapters()[static_cast<std::size_t>(index)].second;
        std::unique_ptr<QObject> model = adapter.make();
        Seen seen;
        auto receiver = std::make_unique<QObject>();
        adapter.connect(model.get(), receiver.get(), seen);

        // The library's own threads: queued behind the GUI thread's work, then run there.
        onOtherThread([&] { adapter.call(model.get()); });
        QVERIFY(seen.values.isEmpty());
        QTRY_COMPARE_WITH_TIMEOUT(seen.values, QStringList{adapter.expected}, 60000);
        QVERIFY(!seen.offGuiThread);

        // The answer to a request of the GUI thread: shown before the request returns.
        adapter.call(model.get());
        QCOMPARE(seen.values, (QStringList{adapter.expected, adapter.expected}));

        // A call still queued when its receiver goes is dropped with it.
        onOtherThread([&] { adapter.call(model.get()); });
        receiver.reset();
        QCoreApplication::processEvents();
        QCOMPARE(seen.values.size(), 2);
        QVERIFY(!seen.offGuiThread);
    }

    // The same rule for a call handed over directly.
    void runOnThreadOfFollowsTheRule() {
        Seen seen;
        auto receiver = std::make_unique<QObject>();
        onOtherThread([&] { runOnThreadOf(receiver.get(), [&seen] { seen.add("other"); }); });
        QVERIFY(seen.values.isEmpty());
        QTRY_COMPARE_WITH_TIMEOUT(seen.values, QStringList{"other"}, 60000);

        runOnThreadOf(receiver.get(), [&seen] { seen.add("gui"); });
        QCOMPARE(seen.values, (QStringList{"other", "gui"}));

        onOtherThread([&] { runOnThreadOf(receiver.get(), [&seen] { seen.add("gone"); }); });
        receiver.reset();
        QCoreApplication::processEvents();
        QCOMPARE(seen.values, (QStringList{"other", "gui"}));
        QVERIFY(!seen.offGuiThread);
    }

    // A call handed over by a thread that the GUI thread meets nowhere else: only the queue orders the
    // two, as with a job's thread that ends its dialog while the GUI thread is busy. Under the thread
    // checker this is where a hand-over the checker cannot see would be taken for a race.
    void callFromAThreadStillRunning() {
        Seen seen;
        QObject receiver;
        QPointer<QObject> doomed = new QObject;
        std::thread other([&seen, &receiver, target = doomed.data()] {
            runOnThreadOf(&receiver, [&seen] { seen.add("functor"); });
            runOnThreadOf(target, &QObject::deleteLater);
        });
        QTRY_COMPARE_WITH_TIMEOUT(seen.values, QStringList{"functor"}, 60000);
        QTRY_VERIFY_WITH_TIMEOUT(doomed.isNull(), 60000);
        other.join();
        QVERIFY(!seen.offGuiThread);
    }
};

QTEST_MAIN(ThreadRuleTest)
#include "ThreadRuleTest.moc"
