import Foundation
import XCTest
@testable import Kelo

final class BoundaryTests: XCTestCase {
    func message(_ call: () throws -> Any) -> String? {
        do {
            _ = try call()
            return nil
        } catch let error as KeloError {
            return error.message
        } catch {
            return "\(error)"
        }
    }

    func testACommandThatCannotRunThrowsTheEnginesMessage() throws {
        let nav = try Controller()
        XCTAssertEqual(message { try nav.start(json: "") },
                       "start parameters: EOF while parsing a value at line 1 column 0")
        XCTAssertEqual(message { try nav.setStops(json: "[{\"id\":\"a\"}]") }?.hasPrefix("stops: missing field `at`"), true)
        XCTAssertEqual(message { try nav.setStops(json: "{}") }?.hasPrefix("stops: invalid type: map"), true)
        XCTAssertEqual(message { try nav.update(timeMs: 1, lng: .nan, lat: 52) }, "no position")
        XCTAssertEqual(message { try nav.update(timeMs: 1, lng: 13, lat: .infinity) }, "no position")
        // What the engine refused changed nothing.
        XCTAssertEqual(try nav.stopStates(), [])
        XCTAssertEqual(nav.lastText, "[{\"message\":\"no position\",\"type\":\"error\"}]")
        // Options that do not decode, and inputs that do not encode, are refused before any call.
        XCTAssertThrowsError(try Controller(optionsJSON: "{\"off_route_m\":\"far\"}")) {
            XCTAssertEqual($0 as? KeloError, .invalidOptions)
        }
        XCTAssertEqual(message { try nav.start(StartParams(heading: .nan)) }?.hasPrefix("start parameters: "), true)
        var options = Options()
        options.offRouteM = 25
        options.power = .saving
        XCTAssertNoThrow(try Controller(options: options))
    }

    /// Starts guidance on two stops whose ids differ only after "s1".
    func twoStops() throws -> Controller {
        let nav = try Controller()
        try nav.start(StartParams(from: LngLat(lng: 13.40, lat: 52.50), stops: [
            Stop(id: "s1", at: LngLat(lng: 13.41, lat: 52.51)),
            Stop(id: "s1\u{10000}", at: LngLat(lng: 13.42, lat: 52.52)),
        ]))
        return nav
    }

    func states(_ nav: Controller) throws -> [String: StopState] {
        Dictionary(uniqueKeysWithValues: try nav.stopStates().map { ($0.id, $0.state) })
    }

    func testANulInsideATextIsRefusedNotCut() throws {
        let nav = try twoStops()
        for call in [{ try nav.skipStop("s1\0junk") }, { try nav.completeStop("s1\0") },
                     { try nav.reopenStop("s1\0x") }, { try nav.setStops(json: "[]\0garbage") },
                     { try nav.start(json: "{}\0{") }, { try nav.routeAnswer(id: 1, "{}\0x") },
                     { try nav.routeAnswer(id: 1, Data("{}\0x".utf8)) }, { try nav.matchAnswer(id: 1, "\0") }] {
            XCTAssertThrowsError(try call()) { error in
                guard case KeloError.invalidInput(let m) = error else { return XCTFail("\(error)") }
                XCTAssertTrue(m.hasSuffix("holds a NUL character"), m)
            }
        }
        XCTAssertThrowsError(try Controller.languageFor("de\0AT"))
        XCTAssertThrowsError(try Controller.routeParse("{}\0"))
        XCTAssertThrowsError(try Controller(optionsJSON: "{}\0{"))
        XCTAssertEqual(try states(nav), ["s1": .pending, "s1\u{10000}": .pending])
        // The route request is still open: no answer or failure reached it.
        XCTAssertNoThrow(try nav.routeFailed(id: 1))

        // Inside a JSON record a NUL is part of the value (escaped as \u0000),
        // not the end of the text.
        try nav.setStops([Stop(id: "a\0b", at: LngLat(lng: 13.41, lat: 52.51))])
        XCTAssertEqual(try nav.stopsLeft().map(\.stop.id), ["a\0b"])
    }

    func testAnUnpairedSurrogateCannotReachTheEngine() throws {
        // A Swift String holds only whole characters: a lone surrogate from
        // UTF-16 becomes U+FFFD, never paired with what follows.
        let lone = String(decoding: [0x73, 0x31, 0xD800] as [UInt16], as: UTF16.self)
        XCTAssertEqual(lone, "s1\u{FFFD}")
        let nav = try twoStops()
        _ = try? nav.skipStop(lone)
        XCTAssertEqual(try states(nav), ["s1": .pending, "s1\u{10000}": .pending])
        try nav.skipStop("s1\u{10000}")
        XCTAssertEqual(try states(nav), ["s1": .pending, "s1\u{10000}": .skipped])
    }

    func testAControllerIsFreedWithItsLastReferenceAndNeverBefore() throws {
        weak var gone: Controller?
        var copy: Controller?
        do {
            let nav = try twoStops()
            copy = nav
            gone = nav
        }
        // The first reference is gone; the copy still drives the same controller.
        XCTAssertEqual(try copy.map(states), ["s1": .pending, "s1\u{10000}": .pending])
        XCTAssertNotNil(gone)
        copy = nil
        XCTAssertNil(gone, "the controller outlived its last reference")
        // A new controller, maybe at the same address, starts empty: no
        // reference to the old one exists that could reach it.
        XCTAssertEqual(try Controller().stopStates(), [])
    }

    func testTwoThreadsOnOneControllerAreSerialised() throws {
        let trip = try Trip("berlin_one_leg.json")
        let nav = try Controller()
        nav.journal(true)
        try drive(trip, on: nav, fixes: 0)
        let fixes = trip.fixes
        let failures = Failures()
        // A GPS thread and a network thread, as apps have them, and more.
        DispatchQueue.concurrentPerform(iterations: 8) { thread in
            for i in 0..<100 {
                let f = fixes[(thread * 3 + i) % 30]
                do {
                    let events = thread % 2 == 0
                        ? try nav.update(timeMs: UInt64(2_000_000 + i * 1000), lng: f.lng, lat: f.lat, speed: 10)
                        : try nav.tick(timeMs: Int64(2_000_000 + i * 1000))
                    for case .unknown(let t, _) in events { failures.add("unknown \(t)") }
                    _ = try nav.stopStates()
                } catch {
                    failures.add("\(error)")
                }
            }
        }
        XCTAssertEqual(failures.list, [])
        // Every call of every thread reached the journal whole, one line each.
        let lines = try nav.journalTake().split(separator: "\n")
        XCTAssertEqual(lines.count, 1 + 2 + 800)
        for line in lines { XCTAssertNoThrow(try JSONDecoder().decode(JSONValue.self, from: Data(line.utf8))) }
    }

    func testManyControllersOnManyThreadsAtOnce() throws {
        let trip = try Trip("berlin_one_leg.json")
        let failures = Failures()
        DispatchQueue.concurrentPerform(iterations: 16) { _ in
            do {
                let nav = try Controller()
                let events = try drive(trip, on: nav)
                if !events.contains(.state(StateEvent(state: .arrived))) { failures.add("did not arrive") }
            } catch {
                failures.add("\(error)")
            }
        }
        XCTAssertEqual(failures.list, [])
    }

    func testTenThousandDrivesKeepMemoryFlat() throws {
        let trip = try Trip("berlin_one_leg.json")
        let params = StartParams(from: trip.start, stops: trip.stops)
        let fixes = Array(trip.fixes.prefix(5))
        func drives(_ n: Int) throws {
            for _ in 0..<n {
                let nav = try Controller()
                let id = try XCTUnwrap(routeRequests(try nav.start(params)).first)
                try nav.routeAnswer(id: id, trip.answer)
                for (i, f) in fixes.enumerated() {
                    try nav.update(timeMs: UInt64(i) * 1000, lng: f.lng, lat: f.lat, speed: f.speed)
                }
            }
        }
        try drives(1000)
        let before = heapInUse()
        try drives(9000)
        let grown = heapInUse() - before
        print("heap after 1,000 and 10,000 drives: \(before) and \(before + grown) bytes")
        XCTAssertLessThan(grown, 256 * 1024, "the heap grew by \(grown) bytes over 9,000 drives")
    }
}

/// Failures collected from several threads.
final class Failures: @unchecked Sendable {
    private let lock = NSLock()
    private var items: [String] = []
    func add(_ s: String) {
        lock.lock()
        items.append(s)
        lock.unlock()
    }

    var list: [String] {
        lock.lock()
        defer { lock.unlock() }
        return items
    }
}
