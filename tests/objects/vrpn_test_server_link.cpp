// The loopback VRPN server of the platform tests, built into this program too.
#include "platform/vrpn_test_server.cpp"
