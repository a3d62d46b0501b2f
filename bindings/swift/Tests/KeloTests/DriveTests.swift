import CKelo
import Foundation
import XCTest
@testable import Kelo

final class DriveTests: XCTestCase {
    func testAFixtureDrivesToArrivalWithTypedEvents() throws {
        let trip = try Trip("berlin_one_leg.json")
        let nav = try Controller()
        let events = try drive(trip, on: nav)

        var modes: [Mode] = [], arrived: [String] = [], spoken = 0, progress = 0, routes = 0
        for event in events {
            switch event {
            case .state(let s): modes.append(s.state)
            case .arrive(let a): arrived.append(a.stop?.id ?? "?")
            case .announcement(let a):
                XCTAssertFalse(a.announcement.text.isEmpty)
                spoken += 1
            case .progress(let p):
                progress += 1
                XCTAssertEqual(p.progress.stopStates.map(\.id), ["end"])
                XCTAssertLessThan(p.progress.snapped.offM ?? .infinity, 15)
            case .route(let r):
                routes += 1
                XCTAssertEqual(r.route.legs.count, 1)
                XCTAssertEqual(r.route.legs[0].shape, trip.route.legs[0].shape)
            case .needRoute(let n):
                XCTAssertEqual(n.purpose, .start)
                XCTAssertEqual(n.request.stops.map(\.id), ["end"])
                XCTAssertEqual(n.request.from, trip.start)
            case .unknown(let type, _): XCTFail("an event of no known type: \(type)")
            default: break
            }
        }
        XCTAssertEqual(modes, [.loading, .guiding, .arrived])
        XCTAssertEqual(arrived, ["end"])
        XCTAssertEqual(routes, 1)
        XCTAssertGreaterThan(spoken, 0)
        XCTAssertGreaterThan(progress, 20)
        XCTAssertEqual(try nav.stopStates(), [StopStateEntry(id: "end", state: .done)])
        XCTAssertEqual(try nav.stopsLeft(), [])
        XCTAssertTrue(nav.lastText.hasPrefix("["))
    }

    func testFreeDriveAsksForTheRoadBeingDriven() throws {
        let nav = try Controller()
        XCTAssertEqual(try nav.startFreeDrive(FreeDriveParams(costing: "bicycle", extra: ["x": .int(1)])),
                       [.state(StateEvent(state: .freeDrive))])
        var requests: [NeedMatchEvent] = []
        for i in 0..<40 {
            for case .needMatch(let m) in try nav.update(timeMs: UInt64(i) * 1000, lng: 13.4 + Double(i) * 1e-4,
                                                        lat: 52.5, speed: 8, course: 90, accuracy: 4) {
                requests.append(m)
            }
        }
        let body = try XCTUnwrap(requests.first?.body)
        XCTAssertEqual(body.costing, "bicycle")
        XCTAssertEqual(body.json["x"], .int(1))
        XCTAssertGreaterThanOrEqual(body.points?.count ?? 0, 2)
        XCTAssertTrue(body.jsonText.hasPrefix("{\"costing\":\"bicycle\""))
    }

    func testTheFunctionsWithoutAController() throws {
        XCTAssertEqual(Controller.version().split(separator: ".").count, 3)
        XCTAssertEqual(try Controller.languageFor("de_AT"), "de-DE")
        XCTAssertEqual(try Controller.languageFor(nil), "en-US")
        // The route as the reader gives it, against JSONDecoder on the library's text.
        for name in try FileManager.default.contentsOfDirectory(
            atPath: repositoryRoot.appendingPathComponent("tests/data/fixtures").path) where name.hasSuffix(".json") {
            let answer = try fixture(name)
            let route = try Controller.routeParse(answer)
            let text = try XCTUnwrap(kelo_route_parse(answer))
            defer { kelo_free_string(text) }
            XCTAssertEqual(route, try JSONDecoder().decode(Route.self, from: Data(String(cString: text).utf8)), name)
            XCTAssertFalse(route.legs.isEmpty, name)
        }
        XCTAssertThrowsError(try Controller.routeParse("{}")) { error in
            guard case KeloError.routeParse(let message) = error else { return XCTFail("\(error)") }
            XCTAssertFalse(message.isEmpty)
        }
    }
}

final class CommandTests: XCTestCase {
    /// Each command reaches its own C function: what it answers on a guiding controller.
    func testEveryCommandOnAGuidingController() throws {
        let trip = try Trip("berlin_three_legs_no_maneuvers.json")
        let nav = try Controller()
        let events = try drive(trip, on: nav, fixes: 5)
        XCTAssertTrue(events.contains(.state(StateEvent(state: .guiding))))
        func reroutes(_ events: [Event]) -> [RerouteReason] {
            events.compactMap { if case .needRoute(let n) = $0 { return n.reason } else { return nil } }
        }

        XCTAssertEqual(try nav.motion(timeMs: 7000, yawRate: 1, accX: .nan, accY: 0), [])
        XCTAssertEqual(try nav.reportsOff(), [])
        let avoid = try nav.setAvoid([.tolls, "bridges"])
        XCTAssertEqual(reroutes(avoid), [.optionsChanged])
        for case .needRoute(let n) in avoid {
            XCTAssertEqual(n.request.avoid, [.tolls])
            XCTAssertTrue(try nav.routeFailed(id: n.id).map(\.type).contains("connection"))
        }
        XCTAssertNoThrow(try nav.acceptFaster())
        XCTAssertNoThrow(try nav.chooseAlternative(7))
        XCTAssertNoThrow(try nav.matchFailed(id: 99))
        XCTAssertNoThrow(try nav.matchAnswer(id: 99, Data("{}".utf8)))
        XCTAssertEqual(reroutes(try nav.skipStop("stop-1")), [.stopsChanged])
        XCTAssertEqual(try nav.stopStates().first, StopStateEntry(id: "stop-1", state: .skipped))
        try nav.reopenStop("stop-1")
        XCTAssertEqual(try nav.stopStates().first?.state, .pending)
        try nav.completeStop("stop-1")
        XCTAssertEqual(try nav.stopStates().first?.state, .done)
        try nav.completeStops(["stop-2"])
        XCTAssertEqual(try nav.stopsLeft().map(\.stop.id), ["end"])
        XCTAssertEqual(try nav.stopsLeft().map(\.state), [.pending])
        let stopped = try nav.stop()
        XCTAssertEqual(stopped.last, .state(StateEvent(state: .idle)))
        XCTAssertNoThrow(try nav.setStops([Stop(id: "x", at: trip.start, orderIds: [-1, Int64.max], stopNumber: 3)]))
    }
}
