#pragma once
// The services the program entry creates once and hands to the main window, which passes what
// each page and dialog needs on through their constructors. The windows own none of them; every
// one outlives the windows.
class HidLink;
class TdmDataBase;
class UpdateService;

struct AppContext {
    TdmDataBase& dataModule;
    HidLink& hidLink;                 // the logger link over USB HID
    UpdateService* updates = nullptr; // null: no update checks
};
