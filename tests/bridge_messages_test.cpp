// What Qt reports while its accessibility bridge serves a screen reader stays
// off standard error unless asked for; everything else is shown as before.
// The bridge's objects are told by their class names, so stand-ins named as
// Qt 6.4 names them receive the calls here, queued as the bridge's calls and
// replies arrive.
#include "WindowApplication.h"

#include <QAccessible>
#include <QAccessibleInterface>
#include <QCoreApplication>
#include <QEventLoop>
#include <QLoggingCategory>
#include <QObject>
#include <QPlainTextEdit>
#include <QString>
#include <QtMessageHandler>

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

// Where the screen reader's calls arrive.
class AtSpiAdaptor : public QObject {
    Q_OBJECT
};

// Where the replies to the bridge's key events arrive.
class QSpiApplicationAdaptor : public QObject {
    Q_OBJECT
};

namespace {

struct Message {
    QtMsgType type;
    std::string category;
    std::string text;
};

std::vector<Message> &shown()
{
    static std::vector<Message> messages;
    return messages;
}

void keep(QtMsgType type, const QMessageLogContext &context, const QString &text)
{
    shown().push_back({type, context.category ? context.category : "", text.toStdString()});
}

class BridgeMessagesTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        shown().clear();
        m_before = qInstallMessageHandler(keep);
        routeBridgeMessages();
    }
    void TearDown() override
    {
        qInstallMessageHandler(m_before);
        QLoggingCategory::setFilterRules(QString());
    }

    // Runs work as an event delivered to receiver, as Qt's D-Bus delivers a
    // call or a reply to the object that takes it.
    static void deliverTo(QObject *receiver, const std::function<void()> &work)
    {
        QMetaObject::invokeMethod(receiver, work, Qt::QueuedConnection);
        QCoreApplication::processEvents();
    }

private:
    QtMessageHandler m_before = nullptr;
};

TEST_F(BridgeMessagesTest, WarningsWhileTheBridgeWorksAreKeptOffTheShownMessages)
{
    AtSpiAdaptor calls;
    QSpiApplicationAdaptor replies;
    QObject other;
    deliverTo(&calls, [] { qWarning("from a call"); });
    deliverTo(&replies, [] {
        qDebug("a debug line");
        qInfo("an info line");
        qWarning("QSpiApplication::keyEventError late");
    });
    EXPECT_TRUE(shown().empty());

    deliverTo(&other, [] { qWarning("from the window"); });
    deliverTo(&replies, [] { qCritical("a critical line"); });
    ASSERT_EQ(shown().size(), 2u);
    EXPECT_EQ(shown()[0].type, QtWarningMsg);
    EXPECT_EQ(shown()[0].text, "from the window");
    EXPECT_EQ(shown()[1].type, QtCriticalMsg);
    EXPECT_EQ(shown()[1].text, "a critical line");
    EXPECT_EQ(shown()[1].category, "default");

    // Once the bridge's event is over, warnings show again.
    qWarning("after");
    ASSERT_EQ(shown().size(), 3u);
    EXPECT_EQ(shown()[2].text, "after");
}

// A nested event loop inside the bridge's event (an error box opened by a
// screen reader's action) delivers the program's own events, whose warnings
// show; the bridge's own, once the loop is over, are kept off again.
TEST_F(BridgeMessagesTest, EventsOfALoopNestedInTheBridgesEventAreTheProgramsOwn)
{
    AtSpiAdaptor calls;
    QObject window;
    deliverTo(&calls, [&window] {
        QEventLoop loop;
        QMetaObject::invokeMethod(
            &window,
            [&loop] {
                qWarning("from the window");
                loop.quit();
            },
            Qt::QueuedConnection);
        loop.exec();
        qWarning("from the call");
    });
    ASSERT_EQ(shown().size(), 1u);
    EXPECT_EQ(shown()[0].text, "from the window");
}

TEST_F(BridgeMessagesTest, TheBridgesCategoryShowsThemWhenTheRulesTurnItOn)
{
    QLoggingCategory::setFilterRules(QStringLiteral("pellumax.accessibility.bridge.warning=true"));
    QSpiApplicationAdaptor replies;
    deliverTo(&replies, [] {
        qDebug("still off");
        qWarning("QSpiApplication::keyEventError late");
    });
    ASSERT_EQ(shown().size(), 1u);
    EXPECT_EQ(shown()[0].type, QtWarningMsg);
    EXPECT_EQ(shown()[0].category, "pellumax.accessibility.bridge");
    EXPECT_EQ(shown()[0].text, "QSpiApplication::keyEventError late");
}

TEST_F(BridgeMessagesTest, ATextWidgetAskedPastItsEndWarnsOnlyOutsideTheBridge)
{
    QPlainTextEdit log;
    log.setPlainText(QStringLiteral("Acquiring..."));
    QAccessibleInterface *text = QAccessible::queryAccessibleInterface(&log);
    ASSERT_NE(text, nullptr);
    ASSERT_NE(text->textInterface(), nullptr);
    const auto askPastTheEnd = [text] {
        QAccessibleTextInterface *interface = text->textInterface();
        interface->characterRect(interface->characterCount());
    };

    AtSpiAdaptor calls;
    deliverTo(&calls, askPastTheEnd);
    EXPECT_TRUE(shown().empty());

    askPastTheEnd();
    ASSERT_EQ(shown().size(), 1u);
    EXPECT_NE(shown()[0].text.find("out of range"), std::string::npos) << shown()[0].text;
}

TEST_F(BridgeMessagesTest, RoutingTwiceStillShowsEachMessageOnce)
{
    routeBridgeMessages();
    qWarning("once");
    ASSERT_EQ(shown().size(), 1u);
    EXPECT_EQ(shown()[0].text, "once");
}

} // namespace

#include "bridge_messages_test.moc"
