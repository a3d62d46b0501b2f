import CKelo
import Foundation

/// What a call could not do, with the reason as text (`message`).
public enum KeloError: Error, Hashable, Sendable, CustomStringConvertible {
    /// The command could not run and changed nothing: the engine's message,
    /// e.g. "stops: missing field `at` at line 1 column 12".
    case command(String)
    /// The options did not decode (the engine gives no further reason).
    case invalidOptions
    /// A text the C call cannot take as it is (a NUL character inside it, or
    /// an input that does not encode as JSON); nothing was sent.
    case invalidInput(String)
    /// The library had no memory for its answer.
    case outOfMemory
    /// `Controller.routeParse(_:)` could not read the answer: its message.
    case routeParse(String)
    /// The library's text did not decode into the typed events (a library
    /// newer than this package that changed a field's type?).
    case undecodable(String)

    public var message: String {
        switch self {
        case .command(let m), .routeParse(let m), .invalidInput(let m), .undecodable(let m): return m
        case .invalidOptions: return "the options do not decode"
        case .outOfMemory: return "out of memory"
        }
    }

    public var description: String { message }
}

/// One navigation run: a controller of the engine, driven by commands that
/// each return the events they caused.
///
/// A controller may be shared between threads and tasks (a GPS callback and
/// a network callback, say): every call takes the controller's lock, so calls
/// on one controller run one after the other, never at once. That is why it is
/// `Sendable`; its only state, the engine's handle and the last text, is read
/// and written under that lock. Different controllers run in parallel. The
/// handle is freed in `deinit`, when the last reference goes, so no call can
/// reach a freed handle.
public final class Controller: @unchecked Sendable {
    private let handle: OpaquePointer
    private let lock = NSLock()
    private let decoder = JSONDecoder()
    private var text = "[]"
    private var keeps = true

    /// Creates a controller with these options (nil fields: the defaults).
    public convenience init(options: Options = Options()) throws {
        try self.init(optionsJSON: try Controller.json(options, "options"))
    }

    /// Creates a controller from options JSON text (nil or blank: all defaults).
    public init(optionsJSON: String?) throws {
        if let text = optionsJSON { try Controller.refuseNUL(text, "options") }
        guard let h = Controller.withOptionalCString(optionsJSON, { kelo_new($0) }) else {
            throw KeloError.invalidOptions
        }
        handle = h
    }

    deinit { kelo_free(handle) }

    /// Runs body holding the controller's lock (`NSLock.withLock` is newer
    /// than the systems the package supports).
    private func locked<T>(_ body: () throws -> T) rethrows -> T {
        lock.lock()
        defer { lock.unlock() }
        return try body()
    }

    /// Whether `lastText` keeps each command's JSON text (default true). A host
    /// that never reads it saves a copy of every answer's text.
    public var keepsLastText: Bool {
        get { locked { keeps } }
        set { locked { keeps = newValue } }
    }

    /// The JSON text the last command answered (an array of events), as the
    /// library wrote it; "[]" before the first command or when not kept.
    public var lastText: String { locked { text } }

    // MARK: Commands

    /// Starts guidance: answers "state" loading and a "need_route" to answer.
    @discardableResult
    public func start(_ params: StartParams) throws -> [Event] {
        try start(json: try Controller.json(params, "start parameters"))
    }

    /// Starts guidance from start parameters JSON text.
    @discardableResult
    public func start(json: String) throws -> [Event] {
        try command(text: json, "start parameters") { kelo_start($0, $1) }
    }

    /// Starts free drive (no route).
    @discardableResult
    public func startFreeDrive(_ params: FreeDriveParams = FreeDriveParams()) throws -> [Event] {
        try command(text: try Controller.json(params, "free drive parameters")) { kelo_start_free_drive($0, $1) }
    }

    /// Stops guidance or free drive and hands over the remaining speed probes.
    @discardableResult
    public func stop() throws -> [Event] { try command { kelo_stop($0) } }

    /// Feeds one position fix: time in ms of the host clock, position in
    /// degrees, speed in m/s, course in degrees, accuracy in m (NaN: unknown).
    /// A position that is not finite is refused ("no position").
    @discardableResult
    public func update(timeMs: UInt64, lng: Double, lat: Double, speed: Double = .nan,
                       course: Double = .nan, accuracy: Double = .nan) throws -> [Event] {
        try command { kelo_update($0, timeMs, lng, lat, speed, course, accuracy) }
    }

    /// Tells the controller the time (ms, the clock of the fixes); about once a second.
    @discardableResult
    public func tick(timeMs: Int64) throws -> [Event] { try command { kelo_tick($0, timeMs) } }

    /// Feeds a motion-sensor sample: time in ms, yaw rate in degrees per
    /// second, horizontal accelerations in m/s² (not finite: 0).
    @discardableResult
    public func motion(timeMs: Int64, yawRate: Double, accX: Double, accY: Double) throws -> [Event] {
        try command { kelo_motion($0, timeMs, yawRate, accX, accY) }
    }

    /// Hands over the routing service's answer, unchanged, to the "need_route"
    /// with this id; a stale id is ignored.
    @discardableResult
    public func routeAnswer(id: UInt64, _ answer: String) throws -> [Event] {
        try command(text: answer, "answer") { kelo_route_answer($0, id, $1) }
    }

    /// Hands over the routing service's answer bytes (UTF-8; invalid UTF-8
    /// counts as no answer, as `routeFailed(id:)`).
    @discardableResult
    public func routeAnswer(id: UInt64, _ answer: Data) throws -> [Event] {
        try command(bytes: answer, "answer") { kelo_route_answer($0, id, $1) }
    }

    /// Reports that the route request with this id failed.
    @discardableResult
    public func routeFailed(id: UInt64) throws -> [Event] { try command { kelo_route_failed($0, id) } }

    /// Hands over the map-matching answer to the "need_match" with this id.
    @discardableResult
    public func matchAnswer(id: UInt64, _ answer: String) throws -> [Event] {
        try command(text: answer, "answer") { kelo_match_answer($0, id, $1) }
    }

    /// Hands over the map-matching answer bytes (UTF-8).
    @discardableResult
    public func matchAnswer(id: UInt64, _ answer: Data) throws -> [Event] {
        try command(bytes: answer, "answer") { kelo_match_answer($0, id, $1) }
    }

    /// Reports that the map-matching request with this id failed.
    @discardableResult
    public func matchFailed(id: UInt64) throws -> [Event] { try command { kelo_match_failed($0, id) } }

    /// Replaces the stops still to serve; may ask for a new route.
    @discardableResult
    public func setStops(_ stops: [Stop]) throws -> [Event] {
        try setStops(json: try Controller.json(stops, "stops"))
    }

    /// Replaces the stops still to serve with a JSON array of stops.
    @discardableResult
    public func setStops(json: String) throws -> [Event] {
        try command(text: json, "stops") { kelo_set_stops($0, $1) }
    }

    /// Replaces the avoid list (words other than the four known ones are dropped).
    @discardableResult
    public func setAvoid(_ avoid: [Avoid]) throws -> [Event] {
        try command(text: try Controller.json(avoid, "avoid list")) { kelo_set_avoid($0, $1) }
    }

    /// Skips the stop with this id.
    @discardableResult
    public func skipStop(_ id: String) throws -> [Event] {
        try command(text: id, "stop id") { kelo_skip_stop($0, $1) }
    }

    /// Marks the stop with this id as done.
    @discardableResult
    public func completeStop(_ id: String) throws -> [Event] {
        try command(text: id, "stop id") { kelo_complete_stop($0, $1) }
    }

    /// Marks every stop with one of these ids as done.
    @discardableResult
    public func completeStops(_ ids: [String]) throws -> [Event] {
        try command(text: try Controller.json(ids, "stop ids")) { kelo_complete_stops($0, $1) }
    }

    /// Brings back a done or skipped stop.
    @discardableResult
    public func reopenStop(_ id: String) throws -> [Event] {
        try command(text: id, "stop id") { kelo_reopen_stop($0, $1) }
    }

    /// Switches to the faster route offered by the last "faster_route", if any.
    @discardableResult
    public func acceptFaster() throws -> [Event] { try command { kelo_accept_faster($0) } }

    /// Switches to the alternative at this index of the last "alternatives" event.
    @discardableResult
    public func chooseAlternative(_ index: UInt32) throws -> [Event] {
        try command { kelo_choose_alternative($0, index) }
    }

    /// Stops "report" events until a new start answer asks for them.
    @discardableResult
    public func reportsOff() throws -> [Event] { try command { kelo_reports_off($0) } }

    // MARK: Journal and queries

    /// Switches the journal on (a header line is written) or off.
    public func journal(_ on: Bool) { locked { kelo_journal(handle, on) } }

    /// Takes the journal lines written so far (each ends with a line feed).
    public func journalTake() throws -> String {
        try locked { try Controller.take(kelo_journal_take(handle)) }
    }

    /// The state of every stop the controller knows.
    public func stopStates() throws -> [StopStateEntry] {
        try query { kelo_stop_states($0) }
    }

    /// The stops still ahead, each with its state.
    public func stopsLeft() throws -> [StopLeft] {
        try query { kelo_stops_left($0) }
    }

    // MARK: Functions without a controller

    /// The library's version, "MAJOR.MINOR.PATCH".
    public static func version() -> String { String(cString: kelo_version()) }

    /// The narrative language tag (e.g. "de-DE") for a device locale such as
    /// "de_AT" (`Locale.current.identifier`); nil gives "en-US".
    public static func languageFor(_ locale: String?) throws -> String {
        if let locale { try refuseNUL(locale, "locale") }
        return try take(withOptionalCString(locale) { kelo_language_for($0) })
    }

    /// Reads a routing answer without a controller: the route as the "route"
    /// event writes it, or `KeloError.routeParse` with the reader's message.
    public static func routeParse(_ answer: String) throws -> Route {
        try refuseNUL(answer, "answer")
        guard let result = answer.withCString({ kelo_route_parse($0) }) else { throw KeloError.outOfMemory }
        defer { kelo_free_string(result) }
        let count = strlen(result)
        // {"error": text} when the answer does not read; a route starts with "language".
        if strncmp(result, "{\"error\":", 9) == 0 {
            struct Failure: Decodable { var error: String }
            let data = Data(bytesNoCopy: result, count: count, deallocator: .none)
            guard let failure = try? JSONDecoder().decode(Failure.self, from: data) else {
                throw KeloError.undecodable("route parse: \(String(cString: result))")
            }
            throw KeloError.routeParse(failure.error)
        }
        do {
            return try EventReader.route(result, count: count)
        } catch {
            throw KeloError.undecodable("route: \(error)")
        }
    }

    // MARK: The common path

    private func command(_ call: (OpaquePointer) -> UnsafeMutablePointer<CChar>?) throws -> [Event] {
        try locked { try events(call(handle)) }
    }

    /// A command taking a text: refused before the call when it holds a NUL,
    /// which the C call would read as the text's end.
    private func command(text: String, _ what: String? = nil,
                         _ call: (OpaquePointer, UnsafePointer<CChar>) -> UnsafeMutablePointer<CChar>?) throws -> [Event] {
        if let what { try Controller.refuseNUL(text, what) }
        return try locked { try text.withCString { try events(call(handle, $0)) } }
    }

    private func command(bytes: Data, _ what: String,
                         _ call: (OpaquePointer, UnsafePointer<CChar>) -> UnsafeMutablePointer<CChar>?) throws -> [Event] {
        if bytes.contains(0) { throw KeloError.invalidInput("\(what) holds a NUL character") }
        var terminated = [CChar](repeating: 0, count: bytes.count + 1)
        terminated.withUnsafeMutableBytes { _ = bytes.copyBytes(to: $0) }
        return try locked { try terminated.withUnsafeBufferPointer { try events(call(handle, $0.baseAddress!)) } }
    }

    /// Turns the library's answer into events (under the lock); an error
    /// event is thrown.
    private func events(_ result: UnsafeMutablePointer<CChar>?) throws -> [Event] {
        guard let result else { throw KeloError.outOfMemory }
        defer { kelo_free_string(result) }
        if keeps { text = String(cString: result) }
        let list: [Event]
        do {
            list = try EventReader.decode(result, count: strlen(result), decoder: decoder)
        } catch {
            throw KeloError.undecodable("events: \(error)")
        }
        if list.count == 1, case .error(let e) = list[0] { throw KeloError.command(e.message) }
        return list
    }

    private func query<T: Decodable>(_ call: (OpaquePointer) -> UnsafeMutablePointer<CChar>?) throws -> T {
        try locked {
            guard let result = call(handle) else { throw KeloError.outOfMemory }
            defer { kelo_free_string(result) }
            let data = Data(bytesNoCopy: result, count: strlen(result), deallocator: .none)
            do {
                return try decoder.decode(T.self, from: data)
            } catch {
                throw KeloError.undecodable("\(T.self): \(error)")
            }
        }
    }

    private static func take(_ result: UnsafeMutablePointer<CChar>?) throws -> String {
        guard let result else { throw KeloError.outOfMemory }
        defer { kelo_free_string(result) }
        return String(cString: result)
    }

    static func refuseNUL(_ text: String, _ what: String) throws {
        if text.utf8.contains(0) { throw KeloError.invalidInput("\(what) holds a NUL character") }
    }

    private static func withOptionalCString<R>(_ text: String?, _ body: (UnsafePointer<CChar>?) -> R) -> R {
        guard let text else { return body(nil) }
        return text.withCString { body($0) }
    }

    /// An input record as compact JSON (a NUL inside a string is escaped, so
    /// it reaches the engine as part of the value).
    static func json<T: Encodable>(_ value: T, _ what: String) throws -> String {
        let encoder = JSONEncoder()
        encoder.outputFormatting = [.withoutEscapingSlashes]
        do {
            return String(decoding: try encoder.encode(value), as: UTF8.self)
        } catch {
            throw KeloError.invalidInput("\(what): \(error)")
        }
    }
}
