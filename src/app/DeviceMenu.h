// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The Device menu's items in menu order: the entry, the item's object name (the form's name, by
// which tests find it) and its status-bar hint. The captions and what each entry runs live in the
// core (DeviceEntryInfo, OperationAt).

#include <array>
#include <string_view>

#include "device/Workspace.h"

namespace kvqor::app {

struct DeviceMenuItem {
    DeviceEntry entry;
    std::string_view objectName;
    std::string_view hint;
};

inline constexpr std::array<DeviceMenuItem, kDeviceEntryCount> kDeviceMenu{{
    {DeviceEntry::Erase, "EraseDevice", "Erase Device"},
    {DeviceEntry::Blank, "BlankDevice", "Device Data Blank Check"},
    {DeviceEntry::Program, "ProgramDevice", "Program Flash on Device From Buffer"},
    {DeviceEntry::Verify, "VerifyDevice", "Verify Flash on Device With Buffer"},
    {DeviceEntry::Lock1, "Lock1", "Program Lock Bit 1"},
    {DeviceEntry::Lock2, "Lock2", "Program Lock Bit 1,2"},
    {DeviceEntry::Lock3, "Lock3", "Program Lock Bit 1,2,3"},
    {DeviceEntry::Fuse, "Fuse", "Edit & Display Fuse Bit"},
    {DeviceEntry::Read, "ReadDevice", "Read Flash From Device To Buffer"},
    {DeviceEntry::Auto, "AutoProgram", ""},
}};
static_assert([] {
    for (std::size_t i = 0; i < kDeviceMenu.size(); ++i) {
        if (static_cast<std::size_t>(kDeviceMenu[i].entry) != i)
            return false;
    }
    return true;
}());

}  // namespace kvqor::app
