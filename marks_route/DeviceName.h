#pragma once
// A route point's name as the device holds it: four codes of the device's character set.

#include <array>
#include <cstdint>
#include <string>

#include "link/RoutePoint.h"

using DeviceName = std::array<uint8_t, 4>;

// The first characters of the name that the device has, up to four; the first character it
// lacks ends the name (zero codes fill the rest).
DeviceName ToDeviceName(const std::string& utf8Name);
// The device name a point is sent with: its own device name when it has one.
DeviceName DeviceNameOf(const RoutePoint& point);
// The characters the device name is made of, as text (UTF-8): what the device shows.
std::string DeviceNameText(const std::string& utf8Name);
std::string DeviceNameText(const RoutePoint& point);
// Why a device name typed by the user cannot be sent as it stands; empty when it can: four
// characters, each one the device has.
std::string DeviceNameProblem(const std::string& utf8Name);
