import Foundation
import XCTest
@testable import Kelo

/// Every event of real drives, decoded into its case and encoded again,
/// is the same JSON value as the library's text: no field is lost or changed.
final class RoundTripTests: XCTestCase {
    /// Event arrays, one a line, from the simulator's drives and from the
    /// folder KELO_EVENTS (the whole-drive tests' logs and the small drives
    /// of rare events, written by bindings/swift/test.sh).
    func corpus() throws -> [String: [Substring]] {
        var sources: [String: String] = [:]
        let sim = ProcessInfo.processInfo.environment["KELO_SIM"]
            ?? repositoryRoot.appendingPathComponent("build/release/tools/kelo-sim").path
        XCTAssertTrue(FileManager.default.isExecutableFile(atPath: sim), "no kelo-sim at \(sim) (set KELO_SIM)")
        let fixtures = repositoryRoot.appendingPathComponent("tests/data/fixtures")
        sources["kelo-sim demo"] = try run(sim, ["--json", "--tunnel", "2.7-4.7", "--detour", "20",
                                                 "--offline", "19.9-20.3", "--noise", "4", "--seed", "3"])
        sources["kelo-sim continuous"] = try run(sim, ["--json", "--continuous", "--all",
            fixtures.appendingPathComponent("berlin_three_legs_no_maneuvers.json").path])
        for name in ["jerusalem_walk_non_ascii.json", "tirana_miles.json"] {
            sources["kelo-sim " + name] = try run(sim, ["--json", "--all", fixtures.appendingPathComponent(name).path])
        }
        if let dir = ProcessInfo.processInfo.environment["KELO_EVENTS"] {
            for file in try FileManager.default.contentsOfDirectory(atPath: dir) where file.hasSuffix(".jsonl") {
                sources[file] = try String(contentsOfFile: dir + "/" + file, encoding: .utf8)
            }
        }
        return sources.mapValues { text in text.split(separator: "\n").filter { $0.hasPrefix("[") } }
    }

    func run(_ program: String, _ arguments: [String]) throws -> String {
        let p = Process()
        p.executableURL = URL(fileURLWithPath: program)
        p.arguments = arguments
        let out = Pipe()
        p.standardOutput = out
        try p.run()
        let data = out.fileHandleForReading.readDataToEndOfFile()
        p.waitUntilExit()
        return String(decoding: data, as: UTF8.self)
    }

    func testEveryEventOfRealDrivesDecodesIntoItsCaseWithNoFieldLost() throws {
        let decoder = JSONDecoder(), encoder = JSONEncoder()
        var seen: Set<String> = [], types: [String: Int] = [:], failures: [String] = [], readHere = 0
        for (source, lines) in try corpus().sorted(by: { $0.key < $1.key }) {
            for line in lines where seen.insert(String(line)).inserted && failures.count < 10 {
                let data = Data(line.utf8)
                let written = try decoder.decode([JSONValue].self, from: data)
                let events: [Event]
                do {
                    events = try decoder.decode([Event].self, from: data)
                } catch {
                    failures.append("\(source): \(error) in \(line.prefix(300))")
                    continue
                }
                // The controller's reader, which reads "progress" events itself.
                let fast = String(line).withCString { text in
                    EventReader.fast(UnsafeBufferPointer(start: UnsafeRawPointer(text).assumingMemoryBound(to: UInt8.self),
                                                         count: line.utf8.count), text, decoder)
                }
                if let fast {
                    readHere += 1
                    if fast != events { failures.append("\(source): the reader differs on \(line.prefix(300))") }
                }
                for (event, value) in zip(events, written) {
                    guard case .object(let object) = value, case .string(let type)? = object["type"] else {
                        failures.append("\(source): not an event: \(value)")
                        continue
                    }
                    types[type, default: 0] += 1
                    if case .unknown = event { failures.append("\(source): no case for \(type)") }
                    XCTAssertEqual(event.type, type)
                    let again = try decoder.decode(JSONValue.self, from: try encoder.encode(event))
                    if !again.sameJSON(as: value) {
                        failures.append("\(source): \(type) changed:\n  library: \(String(describing: value).prefix(600))\n  again:   \(String(describing: again).prefix(600))")
                    }
                }
            }
        }
        XCTAssertEqual(failures, [], failures.joined(separator: "\n"))
        // The reader's own path took nearly every array (all but those with
        // escapes in a string of a progress event, or a fault).
        XCTAssertGreaterThan(Double(readHere), 0.95 * Double(seen.count), "\(readHere) of \(seen.count)")
        print("event types decoded and encoded again:", types.sorted { $0.key < $1.key })
        // The simulator's drives alone show these; the small drives the rest.
        let always: Set = ["announcement", "approach", "arrive", "connection", "need_route", "progress",
                           "reroute", "return_to_route", "route", "state"]
        XCTAssertTrue(always.isSubset(of: Set(types.keys)), "\(types.keys.sorted())")
        if ProcessInfo.processInfo.environment["KELO_EVENTS"] != nil {
            XCTAssertEqual(Set(types.keys), Set(SchemaTests.eventTypes()), "event types no drive showed")
        }
    }
}
