#pragma once

#include <Poco/Net/StreamSocket.h>
#include <Poco/Timespan.h>

#include <chrono>
#include <cstddef>

// What the deck's control channel and the FTP sessions both need from a Poco socket.

Poco::Timespan to_timespan(std::chrono::milliseconds ms);

// Sends every byte or throws: a NetException when the peer stops taking data, Poco's own
// exception when the send timeout expires. Never raises SIGPIPE.
void send_all(Poco::Net::StreamSocket& sock, const char* bytes, std::size_t size);
