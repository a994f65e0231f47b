// A UDP port that is free on this machine now: the test programs run in parallel, so
// none of them listens on a fixed port.
#pragma once

#include "platform/udp_socket.h"

inline int FreeUdpPort(const char* host = "127.0.0.1")
{
    UdpSocket s;
    s.Bind(0, host);
    return s.LocalPort();
}
