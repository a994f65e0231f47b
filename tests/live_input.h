// Helpers of the tests of live inputs: OSC settings for a client listening on a free
// loopback port whose peer is a socket the test holds, and an exact pose check.
#pragma once

#include "objects/dvGeometry.h"
#include "objects/dvOscClient.h"
#include "udp_port.h"

// Binds the peer on loopback and returns settings whose server is that peer.
inline OscSettings LoopbackOscSettings(UdpSocket& peer)
{
    peer.Bind(0, "127.0.0.1");
    OscSettings settings;
    settings.address = "127.0.0.1";
    settings.broadcastPort = peer.LocalPort();
    settings.listeningPort = FreeUdpPort();
    return settings;
}

// The geometry stands exactly at (x, y, z).
inline bool At(const TGeometry& g, double x, double y, double z)
{
    double p[3];
    g.GetPositionArray(p);
    return p[0] == x && p[1] == y && p[2] == z;
}
