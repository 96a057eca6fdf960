/*
 * Serves HTTP directly on socket signals. Bytes are collected per connection until they form a
 * whole request, which is then logged, matched by its path and answered once. Everything runs in
 * one thread and needs no lock, but a test that blocks without an event loop gets no answer, and
 * an answer has to be set before its request arrives.
 */
#include "TestHttpServer.h"

#include <QStringList>
#include <QTcpSocket>

#include <stdexcept>

TestHttpServer::TestHttpServer()
{
    if (!server.listen(QHostAddress::LocalHost, 0))
        throw std::runtime_error("the test web service cannot listen on 127.0.0.1");
    connect(&server, &QTcpServer::newConnection, this, [this] {
        while (QTcpSocket* socket = server.nextPendingConnection()) {
            connect(socket, &QTcpSocket::readyRead, this, [this, socket] { serve(socket); });
            connect(socket, &QTcpSocket::disconnected, this, [this, socket] {
                // Drops a request that never became complete, so no entry outlives its socket.
                pending.remove(socket);
                socket->deleteLater();
            });
        }
    });
}

QByteArray TestHttpServer::hostAndPort() const
{
    return "127.0.0.1:" + QByteArray::number(server.serverPort());
}

void TestHttpServer::reply(const QString& path, int status, const QByteArray& body, const QMap<QByteArray, QByteArray>& headers)
{
    // Replaces an earlier answer for the same path.
    answers.insert(path, {status, body, headers});
}

QStringList TestHttpServer::targets() const
{
    QStringList all;
    for (const Request& request : log)
        all << QString::fromLatin1(request.target);
    return all;
}

bool TestHttpServer::parse(const QByteArray& data, Request& request)
{
    const qsizetype end = data.indexOf("\r\n\r\n");
    if (end < 0)
        return false;
    // Splitting at the line feed leaves a carriage return on each line, which trimmed() removes.
    const QList<QByteArray> lines = data.left(end).split('\n');
    request = {};
    request.requestLine = lines.value(0).trimmed();
    const QList<QByteArray> parts = request.requestLine.split(' ');
    request.method = parts.value(0);
    request.target = parts.value(1);
    for (qsizetype i = 1; i < lines.size(); ++i) {
        const qsizetype colon = lines[i].indexOf(':');
        if (colon > 0)
            request.headers[lines[i].left(colon).trimmed().toLower()] = lines[i].mid(colon + 1).trimmed();
    }
    request.body = data.mid(end + 4);
    // A missing length reads as 0, so the request is complete at once. With a length of 10 and 4
    // bytes received this is false, and the next read parses everything again.
    return request.body.size() >= request.headers.value("content-length").toLongLong();
}

void TestHttpServer::serve(QTcpSocket* socket)
{
    QByteArray& data = pending[socket];
    data += socket->readAll();
    Request request;
    if (!parse(data, request))
        return;
    // The reference `data` is invalid from here on.
    pending.remove(socket);
    log.append(request);

    const qsizetype query = request.target.indexOf('?');
    const QString path = QString::fromLatin1(query < 0 ? request.target : request.target.left(query));
    // An unknown path yields a default Answer, hence the 404.
    const Answer answer = answers.value(path);
    QByteArray response = "HTTP/1.1 " + QByteArray::number(answer.status) + " Scripted\r\n";
    for (auto it = answer.headers.cbegin(); it != answer.headers.cend(); ++it)
        response += it.key() + ": " + it.value() + "\r\n";
    response += "Content-Length: " + QByteArray::number(answer.body.size()) + "\r\nConnection: close\r\n\r\n";
    response += answer.body;
    socket->write(response);
    // Closes only after the pending bytes are written.
    socket->disconnectFromHost();
}
