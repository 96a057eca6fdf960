// A scripted web service for tests: listens on 127.0.0.1 at a port of the system's choosing,
// answers each path with the status, body and headers the test gave it (404 for any other path,
// whatever the query string) and keeps a log of every request it received. Each answer closes
// its connection. It runs in the test's own thread: requests are served while the test runs an
// event loop.
#pragma once

#include <QByteArray>
#include <QHash>
#include <QList>
#include <QMap>
#include <QObject>
#include <QString>
#include <QTcpServer>

class QTcpSocket;

class TestHttpServer : public QObject
{
public:
    struct Request {
        QByteArray requestLine; // e.g. "GET /adv.php?pid=1 HTTP/1.1"
        QByteArray method;
        QByteArray target; // path and query, as sent
        QMap<QByteArray, QByteArray> headers; // names in lower case
        QByteArray body;
    };

    TestHttpServer();

    // "127.0.0.1:PORT", the value for LARKSPINDLE_WEB_HOST.
    QByteArray hostAndPort() const;
    // The answer for the path (without the query). Headers are added as given, e.g. "Location".
    void reply(const QString& path, int status, const QByteArray& body, const QMap<QByteArray, QByteArray>& headers = {});

    // Every request received so far, in order.
    QList<Request> log;
    // The targets of the log, for comparing at a glance.
    QStringList targets() const;

private:
    struct Answer {
        int status = 404;
        QByteArray body;
        QMap<QByteArray, QByteArray> headers;
    };

    void serve(QTcpSocket* socket);
    static bool parse(const QByteArray& data, Request& request);

    QTcpServer server;
    QHash<QString, Answer> answers;
    QHash<QTcpSocket*, QByteArray> pending;
};
