#pragma once

#include <QByteArray>
#include <QList>
#include <QPair>
#include <QString>
#include <vector>

// The stand-in's own STOMP 1.2 wire layer, server side: frames from clients are parsed
// strictly enough to answer a bad one with ERROR, and frames to clients are written with
// "content-length" and escaped header values.
struct DevStompFrame {
    QString command;
    QList<QPair<QString, QString>> headers; // in wire order; repeated names allowed
    QByteArray body;

    // The first value of a header (STOMP: the first occurrence wins); empty when absent.
    QString header(const QString& name) const;
    bool hasHeader(const QString& name) const;
    void setHeader(const QString& name, const QString& value);

    // Serialises a frame for the client: header values are escaped except in CONNECTED,
    // "content-length" is added when there is a body.
    QByteArray serialize() const;

    struct Parsed {
        std::vector<DevStompFrame> frames;
        QString error; // empty when every frame parsed
    };
    // Parses the frames of one received WebSocket message. End-of-line heart-beats between
    // frames are skipped. Parsing stops at the first bad frame; `error` then says why, in
    // words without a colon (the error goes into a header value).
    static Parsed parse(const QByteArray& wire);

    // Client commands the stand-in knows.
    static bool isClientCommand(const QString& command);
};
