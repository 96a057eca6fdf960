// The error report as a web server receives it: a scripted server on 127.0.0.1 plays the web
// service named by LARKSPINDLE_WEB_HOST. Expected Base64 values were computed with Python's base64.
#include "ErrorReport.h"
#include "MessageBoxRecorder.h"
#include "TestHttpServer.h"
#include "Tips.h"
#include "settings.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QNetworkAccessManager>
#include <QNetworkProxy>
#include <QTcpServer>

#include <functional>

namespace {
bool processUntil(const std::function<bool()>& condition, int ms = 5000)
{
    QDeadlineTimer deadline(ms);
    while (!condition() && !deadline.hasExpired()) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }
    return condition();
}

int reportClients()
{
    return qApp->findChildren<QNetworkAccessManager*>(QString(), Qt::FindDirectChildrenOnly).size();
}

// The request with that number, once the server has received it whole.
bool receive(const TestHttpServer& server, int index, TestHttpServer::Request& request)
{
    if (!processUntil([&] { return server.log.size() > index; }))
        return false;
    request = server.log[index];
    return true;
}

// Undoes base64_var independently of it: "!" back to "/", "-" back to "=".
QString decode(const QByteArray& value, bool* ok)
{
    QByteArray b64 = value;
    b64.replace('!', '/').replace('-', '=');
    const auto result = QByteArray::fromBase64Encoding(b64, QByteArray::AbortOnBase64DecodingErrors);
    *ok = bool(result);
    return QString::fromUtf8(*result);
}

class ErrorReportTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        qunsetenv("LARKSPINDLE_WEB_HOST");
        // The report must reach the local server itself, whatever proxy the machine names.
        QNetworkProxy::setApplicationProxy(QNetworkProxy::NoProxy);
    }
    void TearDown() override { qunsetenv("LARKSPINDLE_WEB_HOST"); }
};
}

TEST(Base64Var, ReplacesSlashAndEqualsOnly)
{
    const QList<QPair<QString, QString>> cases = {
        {"abc", "YWJj"},
        {"a", "YQ--"},
        {"ab", "YWI-"},
        {"", ""},
        {"?\?\?>>>", "Pz8!Pj4+"}, // "???>>>", Base64 "Pz8/Pj4+"
        {"ü?>>", "w7w!Pj4-"},    // Base64 "w7w/Pj4="
        {"~?>ü", "fj8+w7w-"},    // Base64 "fj8+w7w=", "+" stays
        {"2.14.43(71)", "Mi4xNC40Myg3MSk-"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(base64_var(c.first), c.second) << c.first.toStdString();
}

TEST_F(ErrorReportTest, WebServiceUrlTakesABareHostWithAnOptionalPort)
{
    const QList<QPair<QByteArray, QString>> cases = {
        {"", ""},
        {"   ", ""},
        {"reports.larkspindle.invalid", "http://reports.larkspindle.invalid/err_report.php"},
        {" reports.larkspindle.invalid ", "http://reports.larkspindle.invalid/err_report.php"},
        {"127.0.0.1:8080", "http://127.0.0.1:8080/err_report.php"},
        {"[::1]:8080", "http://[::1]:8080/err_report.php"},
        {"host.invalid/other", ""},
        {"host.invalid?x=1", ""},
        {"host.invalid#x", ""},
        {"user@host.invalid", ""},
        {"host.invalid:port", ""},
        {"host.invalid:99999", ""},
    };
    for (const auto& c : cases) {
        qputenv("LARKSPINDLE_WEB_HOST", c.first);
        EXPECT_EQ(AppSettings::webServiceUrl("/err_report.php").toString(), c.second) << c.first.constData();
    }
}

TEST_F(ErrorReportTest, IsPostedAfterTheBoxWithTheThreeEncodedFields)
{
    TestHttpServer server;
    server.reply("/err_report.php", 200, {});
    const QByteArray host = server.hostAndPort();
    qputenv("LARKSPINDLE_WEB_HOST", host);

    int clientsWhileBoxShown = -1;
    MessageBoxRecorder boxes([&](const ShownBox&) {
        clientsWhileBoxShown = reportClients();
        return QMessageBox::Ok;
    });
    Tips::error("Line1<BR>Line2< br />Line3<br/>Line4<Br  >Line5 <b>bold</b> & ünï ✓");
    EXPECT_EQ(clientsWhileBoxShown, 0); // nothing is sent before the user closed the box

    TestHttpServer::Request request;
    ASSERT_TRUE(receive(server, 0, request));
    EXPECT_EQ(request.requestLine, "POST /err_report.php HTTP/1.1");
    EXPECT_EQ(request.headers.value("host"), host);
    EXPECT_EQ(request.headers.value("content-type"), "application/x-www-form-urlencoded");

    const QList<QByteArray> fields = request.body.split('&');
    ASSERT_EQ(fields.size(), 3) << request.body.constData();
    const QStringList names = {"prod", "ver", "err"};
    const QStringList expected = {
        "Larkspindle Textvault for Mac",
        "2.14.43(71)",
        "Line1\r\nLine2\r\nLine3\r\nLine4\r\nLine5 &lt;b&gt;bold&lt;/b&gt; & ünï ✓",
    };
    for (int i = 0; i < 3; ++i) {
        ASSERT_TRUE(fields[i].startsWith(names[i].toLatin1() + "=")) << fields[i].constData();
        bool ok = false;
        EXPECT_EQ(decode(fields[i].mid(names[i].size() + 1), &ok), expected[i]) << names[i].toStdString();
        EXPECT_TRUE(ok) << names[i].toStdString();
    }

    // The report's client frees itself once the request has finished.
    EXPECT_TRUE(processUntil([] { return reportClients() == 0; }));
}

TEST_F(ErrorReportTest, SeveralReportsTravelAtOnce)
{
    TestHttpServer server;
    server.reply("/err_report.php", 200, {});
    qputenv("LARKSPINDLE_WEB_HOST", server.hostAndPort());
    MessageBoxRecorder boxes;
    Tips::error("first");
    Tips::error("second");
    EXPECT_EQ(reportClients(), 2);
    QStringList errors;
    for (int i = 0; i < 2; ++i) {
        TestHttpServer::Request request;
        ASSERT_TRUE(receive(server, i, request));
        bool ok = false;
        errors << decode(request.body.mid(request.body.indexOf("&err=") + 5), &ok);
    }
    errors.sort();
    EXPECT_EQ(errors, QStringList({"first", "second"}));
    EXPECT_TRUE(processUntil([] { return reportClients() == 0; }));
}

TEST_F(ErrorReportTest, WithoutAUsableHostNothingIsSent)
{
    MessageBoxRecorder boxes;
    for (const QByteArray& host : {QByteArray(), QByteArray("host.invalid/path"), QByteArray("user@host.invalid")}) {
        if (host.isEmpty())
            qunsetenv("LARKSPINDLE_WEB_HOST");
        else
            qputenv("LARKSPINDLE_WEB_HOST", host);
        Tips::error("no report");
        EXPECT_EQ(reportClients(), 0) << host.constData();
    }
    EXPECT_EQ(boxes.shown.size(), 3); // the user still sees every box
}

TEST_F(ErrorReportTest, AnUnreachableServiceIsDroppedSilently)
{
    // A port on which nothing listens: the request fails, nobody is told, the client goes away.
    QTcpServer probe;
    ASSERT_TRUE(probe.listen(QHostAddress::LocalHost));
    const quint16 port = probe.serverPort();
    probe.close();
    qputenv("LARKSPINDLE_WEB_HOST", "127.0.0.1:" + QByteArray::number(port));
    MessageBoxRecorder boxes;
    Tips::error("nobody listens");
    EXPECT_TRUE(processUntil([] { return reportClients() == 0; }));
    EXPECT_EQ(boxes.shown.size(), 1);
}
