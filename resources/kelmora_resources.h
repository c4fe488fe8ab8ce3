#pragma once

// Registers the compiled-in pictures ":/ic.ico" and ":/wx.jpg", and in the Windows build Qt's
// Chinese translations under ":/translations". The library is static, so nothing registers them
// by itself; call once at start-up, before the application object.
void kelmora_register_resources();
