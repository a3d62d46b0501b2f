// The kelo_* functions of kelo.h for the simulator compiled to WebAssembly
// (an Emscripten JavaScript library). Each one hands its command to the page's
// bridge object, given to the module factory as `keloBridge`:
//
//   newController(optionsText | null) -> handle (a positive integer) or 0
//   free(handle)
//   journal(handle, on)
//   command(handle, method, args) -> text | null
//       method: the Controller method of the library's wrapper (kelo.mjs),
//       args: its arguments (texts as strings, times and ids as BigInt)
//   routeParse(answerText) -> text
//
// Texts handed back are copied into this module's memory with malloc, so the
// simulator frees them with kelo_free_string as it does natively.
mergeInto(LibraryManager.library, {
  $keloText: function (p) {
    return p ? UTF8ToString(p) : null;
  },
  $keloOut: function (text) {
    if (text === null || text === undefined) return 0;
    var size = lengthBytesUTF8(text) + 1;
    var p = _malloc(size);
    if (p) stringToUTF8(text, p, size);
    return p;
  },
  $keloCall__deps: ['$keloOut'],
  $keloCall: function (h, method, args) {
    return keloOut(Module['keloBridge'].command(h, method, args));
  },

  kelo_free_string: function (p) {
    if (p) _free(p);
  },
  kelo_new__deps: ['$keloText'],
  kelo_new: function (options) {
    return Module['keloBridge'].newController(keloText(options));
  },
  kelo_free: function (h) {
    Module['keloBridge'].free(h);
  },
  kelo_journal: function (h, on) {
    Module['keloBridge'].journal(h, on !== 0);
  },
  kelo_journal_take__deps: ['$keloCall'],
  kelo_journal_take: function (h) {
    return keloCall(h, 'journalTake', []);
  },
  kelo_route_parse__deps: ['$keloText', '$keloOut'],
  kelo_route_parse: function (answer) {
    return keloOut(Module['keloBridge'].routeParse(keloText(answer)));
  },
  kelo_start__deps: ['$keloCall', '$keloText'],
  kelo_start: function (h, params) {
    return keloCall(h, 'start', [keloText(params)]);
  },
  kelo_stop__deps: ['$keloCall'],
  kelo_stop: function (h) {
    return keloCall(h, 'stop', []);
  },
  kelo_update__deps: ['$keloCall'],
  kelo_update: function (h, time, lng, lat, speed, course, accuracy) {
    return keloCall(h, 'update', [time, lng, lat, speed, course, accuracy]);
  },
  kelo_tick__deps: ['$keloCall'],
  kelo_tick: function (h, time) {
    return keloCall(h, 'tick', [time]);
  },
  kelo_route_answer__deps: ['$keloCall', '$keloText'],
  kelo_route_answer: function (h, id, answer) {
    return keloCall(h, 'routeAnswer', [id, keloText(answer)]);
  },
  kelo_route_failed__deps: ['$keloCall'],
  kelo_route_failed: function (h, id) {
    return keloCall(h, 'routeFailed', [id]);
  },
  kelo_match_answer__deps: ['$keloCall', '$keloText'],
  kelo_match_answer: function (h, id, answer) {
    return keloCall(h, 'matchAnswer', [id, keloText(answer)]);
  },
  kelo_match_failed__deps: ['$keloCall'],
  kelo_match_failed: function (h, id) {
    return keloCall(h, 'matchFailed', [id]);
  },
  kelo_skip_stop__deps: ['$keloCall', '$keloText'],
  kelo_skip_stop: function (h, id) {
    return keloCall(h, 'skipStop', [keloText(id)]);
  },
  kelo_complete_stop__deps: ['$keloCall', '$keloText'],
  kelo_complete_stop: function (h, id) {
    return keloCall(h, 'completeStop', [keloText(id)]);
  },
  kelo_reopen_stop__deps: ['$keloCall', '$keloText'],
  kelo_reopen_stop: function (h, id) {
    return keloCall(h, 'reopenStop', [keloText(id)]);
  },
});
