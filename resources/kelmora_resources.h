#pragma once

// Registers the compiled-in pictures ":/ic.ico" and ":/wx.jpg". The library is static, so
// nothing registers them by itself; call once at start-up, before the application object.
void kelmora_register_resources();
