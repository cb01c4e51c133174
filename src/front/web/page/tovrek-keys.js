'use strict';
// KeyboardEvent.code names a key by its place; the module takes keys by
// their USB HID usage (keyboard page), as SDL's scan codes number them.
const tovrekKeyUsages = (() => {
  const usages = new Map();
  const letters = 'ABCDEFGHIJKLMNOPQRSTUVWXYZ';
  for (let i = 0; i < 26; ++i) usages.set('Key' + letters[i], 4 + i);
  for (let i = 1; i <= 9; ++i) usages.set('Digit' + i, 29 + i);
  usages.set('Digit0', 39);
  for (let i = 1; i <= 12; ++i) usages.set('F' + i, 57 + i);
  for (let i = 1; i <= 9; ++i) usages.set('Numpad' + i, 88 + i);
  const named = {
    Enter: 40, Escape: 41, Backspace: 42, Tab: 43, Space: 44, Minus: 45, Equal: 46,
    BracketLeft: 47, BracketRight: 48, Backslash: 49, Semicolon: 51, Quote: 52,
    Backquote: 53, Comma: 54, Period: 55, Slash: 56, CapsLock: 57, PrintScreen: 70,
    ScrollLock: 71, Pause: 72, Insert: 73, Home: 74, PageUp: 75, Delete: 76, End: 77,
    PageDown: 78, ArrowRight: 79, ArrowLeft: 80, ArrowDown: 81, ArrowUp: 82, NumLock: 83,
    NumpadDivide: 84, NumpadMultiply: 85, NumpadSubtract: 86, NumpadAdd: 87, NumpadEnter: 88,
    Numpad0: 98, NumpadDecimal: 99, IntlBackslash: 100, ContextMenu: 101,
    ControlLeft: 224, ShiftLeft: 225, AltLeft: 226, MetaLeft: 227,
    ControlRight: 228, ShiftRight: 229, AltRight: 230, MetaRight: 231,
  };
  for (const [code, usage] of Object.entries(named)) usages.set(code, usage);
  return usages;
})();
