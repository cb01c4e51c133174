'use strict';
// The page around the module: runs the viewer, draws what it hands over,
// passes keys, files and the clock. Every run gets a fresh module; when a
// run is over or given up, its memory is cleared and the module dropped.
(() => {
  const $ = (id) => document.getElementById(id);
  const canvas = $('canvas');
  const context = canvas.getContext('2d');
  const overlay = $('messages');
  const overlayContext = overlay.getContext('2d');
  const screenArea = $('screen');
  const keys = $('keys');
  const status = $('status');
  const report = $('report');
  const query = new URLSearchParams(location.search);

  // ?time=HH:MM:SS fixes the PC's clock at boot, as tovrek's --time does.
  function secondsOfDay(text) {
    const match = /^(\d\d):(\d\d):(\d\d)$/.exec(text || '');
    if (!match) return -1;
    const [h, m, s] = match.slice(1).map(Number);
    return h < 24 && m < 60 && s < 60 ? (h * 60 + m) * 60 + s : -1;
  }
  const bootTime = secondsOfDay(query.get('time'));
  const layoutChoice = $('layout');
  if (query.get('layout') === 'positional') layoutChoice.value = 'positional';

  let picture = null;  // {name, bytes}: drive A:'s only file; null: the demo drive
  let login = null;    // {name, bytes}: a login file; null: the built-in login
  let current = null;  // the run going on or last ended

  // One run of the viewer in a module of its own.
  class Run {
    constructor() {
      this.module = null;
      this.layout = null;  // the module of a run that is over, cleared
      this.wake = null;
      this.over = false;
      this.swallowed = null;  // a key kept for the page (Alt+Enter) until it is let go
    }

    async start() {
      const run = this;
      const module = await createTovrek({
        wasmBinary: tovrekWasm,
        tovrekPage: {
          draw: (rgba, width, height, top, bottom) => run.draw(rgba, width, height, top, bottom),
          messages: (rgba, width, height, zoom) => run.messages(rgba, width, height, zoom),
          wait: (timeoutMs) => run.wait(timeoutMs),
          ended: (exitCode, text) => run.ended(exitCode, text),
        },
        print: () => {},
        printErr: (line) => console.warn(line),
      });
      if (this.over) return wipe(module);
      this.module = module;
      this.rect = module._malloc(16);
      fit();
      let picturePath = 0;
      if (picture) {
        // The viewer's messages name the file as the user picked it.
        const name = picture.name.replace(/[^\w.-]/g, '_').replace(/^\.*$/, 'picture.png');
        module.FS.mkdir('/picked');
        module.FS.chdir('/picked');
        module.FS.writeFile(name, picture.bytes);
        module.FS.chmod(name, 0o444);
        picturePath = this.string(name).at;
      }
      let loginBytes = 0;
      if (login) {
        loginBytes = module._malloc(login.bytes.length);
        module.HEAPU8.set(login.bytes, loginBytes);
      }
      status.textContent = picture ? 'Drive A: holds ' + picture.name : 'The demo drive';
      if (login) status.textContent += ', login from ' + login.name;
      await module.ccall('tovrek_web_run', 'number',
                         ['number', 'number', 'number', 'number', 'number'],
                         [picturePath, loginBytes, login ? login.bytes.length : 0, bootTime,
                          layoutChoice.value === 'typed' ? 1 : 0],
                         {async: true});
    }

    string(text) {
      const length = this.module.lengthBytesUTF8(text);
      const at = this.module._malloc(length + 1);
      this.module.stringToUTF8(text, at, length + 1);
      return {at, length};
    }

    draw(rgba, width, height, top, bottom) {
      if (this.over) return;
      if (canvas.width !== width || canvas.height !== height) {
        canvas.width = width;
        canvas.height = height;
        fit();
      }
      const band = new ImageData(new Uint8ClampedArray(rgba.slice(top * width * 4, bottom * width * 4)),
                                 width, bottom - top);
      context.putImageData(band, 0, top);
    }

    messages(rgba, width, height, zoom) {
      if (this.over) return;
      overlay.hidden = !rgba;
      if (!rgba) return;
      overlay.width = width;
      overlay.height = height;
      overlayContext.putImageData(new ImageData(new Uint8ClampedArray(rgba), width, height), 0, 0);
      overlay.style.width = (width * zoom / devicePixelRatio) + 'px';
      overlay.style.height = (height * zoom / devicePixelRatio) + 'px';
    }

    // Until a key comes or timeoutMs pass; a given-up run never wakes.
    wait(timeoutMs) {
      return new Promise((resolve) => {
        const timer = timeoutMs >= 0 ? setTimeout(() => this.resume(), timeoutMs) : 0;
        this.wake = () => {
          clearTimeout(timer);
          this.wake = null;
          if (!this.over) resolve();
        };
      });
    }

    resume() {
      if (this.wake) this.wake();
    }

    ended(exitCode, text) {
      this.over = true;
      status.textContent = 'The viewer ended (exit code ' + exitCode + ').';
      report.textContent = text;
      report.hidden = text === '';
      $('again').hidden = false;
      setTimeout(() => this.discard(), 0);
    }

    // Clears what the run held, in the module's memory and its files. The
    // cleared module still places the screen (fit uses no memory but its
    // answer's) until the next run replaces it.
    discard() {
      this.over = true;
      if (this.module) wipe(this.module);
      this.layout = this.module || this.layout;
      this.module = null;
    }

    text(typed) {
      if (!this.module || this.over || typed === '') return;
      const {at, length} = this.string(typed);
      this.module._tovrek_web_text(at, length);
      this.module._free(at);
      this.resume();
    }

    key(code, pressed) {
      const usage = tovrekKeyUsages.get(code);
      if (!this.module || this.over || !usage) return false;
      this.module._tovrek_web_key(usage, pressed ? 1 : 0);
      this.resume();
      return true;
    }
  }

  function wipe(module) {
    try {
      if (module.FS.analyzePath('/picked').exists) {
        for (const name of module.FS.readdir('/picked')) {
          if (name !== '.' && name !== '..') module.FS.unlink('/picked/' + name);
        }
      }
    } finally {
      module.HEAPU8.fill(0);
    }
  }

  function startRun() {
    if (current) current.discard();
    report.hidden = true;
    $('again').hidden = true;
    overlay.hidden = true;
    current = new Run();
    current.start().catch((error) => {
      status.textContent = 'The viewer could not run: ' + error;
    });
    keys.focus();
  }

  // The screen scaled into its area as the window scales it: whole
  // multiples of the device's pixels where they fit, else shrunk.
  function fit() {
    const module = current && (current.module || current.layout);
    if (!module) return;
    const ratio = devicePixelRatio;
    const areaWidth = Math.floor(screenArea.clientWidth * ratio);
    const areaHeight = Math.floor(screenArea.clientHeight * ratio);
    module._tovrek_web_fit(canvas.width, canvas.height, areaWidth, areaHeight, current.rect);
    const [x, y, width, height] = module.HEAP32.subarray(current.rect / 4, current.rect / 4 + 4);
    if (current.module && !current.over) module._tovrek_web_view_width(areaWidth);
    canvas.style.left = x / ratio + 'px';
    canvas.style.top = y / ratio + 'px';
    canvas.style.width = width / ratio + 'px';
    canvas.style.height = height / ratio + 'px';
    canvas.classList.toggle('smooth', width < canvas.width);
  }
  new ResizeObserver(fit).observe(screenArea);

  // Keys. As typed (the default), characters come as text through the
  // input field (also from a phone's on-screen keyboard) and only keys
  // that type nothing go by position; by position, every key does.
  function typesText(event) {
    return (event.key.length === 1 && !event.ctrlKey && !event.metaKey) || event.isComposing ||
           ['Shift', 'Control', 'Alt', 'AltGraph', 'Meta', 'CapsLock', 'Dead', 'Process',
            'Unidentified', 'Compose'].includes(event.key);
  }
  function onKey(event, pressed) {
    if (!current || event.target.closest('#bar')) return;
    const isAltEnter = event.altKey && (event.code === 'Enter' || event.code === 'NumpadEnter');
    if (pressed && isAltEnter) {
      current.swallowed = event.code;
      toggleFullscreen();
      return event.preventDefault();
    }
    if (!pressed && event.code === current.swallowed) {
      current.swallowed = null;
      return event.preventDefault();
    }
    if (layoutChoice.value === 'typed' && typesText(event)) return;
    if (current.key(event.code, pressed)) event.preventDefault();
  }
  document.addEventListener('keydown', (event) => onKey(event, true));
  document.addEventListener('keyup', (event) => onKey(event, false));
  keys.addEventListener('input', (event) => {
    if (current && layoutChoice.value === 'typed') {
      if (event.inputType === 'deleteContentBackward') {
        current.key('Backspace', true);
        current.key('Backspace', false);
      } else if (event.inputType === 'insertLineBreak') {
        current.key('Enter', true);
        current.key('Enter', false);
      } else if (event.data) {
        current.text(event.data);
      }
    }
    keys.value = '';
  });
  screenArea.addEventListener('click', () => keys.focus());
  $('keyboard').addEventListener('click', () => keys.focus());

  function toggleFullscreen() {
    if (document.fullscreenElement) {
      document.exitFullscreen();
    } else {
      screenArea.requestFullscreen().catch(() => {});
    }
    keys.focus();
  }
  $('fullscreen').addEventListener('click', toggleFullscreen);

  // Files are read on the device; nothing is kept once the page closes.
  async function usePicture(file) {
    picture = {name: file.name, bytes: new Uint8Array(await file.arrayBuffer())};
    startRun();
  }
  $('picture').addEventListener('change', (event) => {
    if (event.target.files.length) usePicture(event.target.files[0]);
    event.target.value = '';
  });
  $('login').addEventListener('change', async (event) => {
    const file = event.target.files[0];
    event.target.value = '';
    if (!file) return;
    if (login) login.bytes.fill(0);
    login = {name: file.name, bytes: new Uint8Array(await file.arrayBuffer())};
    startRun();
  });
  $('demo').addEventListener('click', () => {
    picture = null;
    if (login) login.bytes.fill(0);
    login = null;
    startRun();
  });
  $('again').addEventListener('click', startRun);
  layoutChoice.addEventListener('change', startRun);
  screenArea.addEventListener('dragover', (event) => {
    event.preventDefault();
    screenArea.classList.add('dropping');
  });
  screenArea.addEventListener('dragleave', () => screenArea.classList.remove('dropping'));
  screenArea.addEventListener('drop', (event) => {
    event.preventDefault();
    screenArea.classList.remove('dropping');
    if (event.dataTransfer.files.length) usePicture(event.dataTransfer.files[0]);
  });

  startRun();
})();
