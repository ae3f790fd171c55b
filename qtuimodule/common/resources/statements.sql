[create_tables]
CREATE TABLE result (_id INTEGER PRIMARY KEY AUTOINCREMENT, device_id INTEGER, test_id INTEGER, score REAL, fps REAL, score_max REAL, fps_max REAL);
CREATE TABLE test (_id INTEGER PRIMARY KEY AUTOINCREMENT, string_id TEXT, subresult_id INTEGER, name TEXT, metric TEXT, offscreen BOOL, lowerbetter BOOL, UNIQUE (string_id, subresult_id));
CREATE TABLE device (_id INTEGER PRIMARY KEY AUTOINCREMENT, name TEXT, os TEXT, gpu TEXT, architecture TEXT, image TEXT);
CREATE INDEX results_by_device ON result (device_id);
CREATE INDEX results_by_test ON result (test_id, score DESC);
CREATE INDEX tests_by_id ON test (string_id, subresult_id);
[index_devices_by_name]
CREATE INDEX IF NOT EXISTS devices_by_name ON device (name)
[results_by_test]
SELECT device._id AS _id, device.name AS name, device.image AS image, result.score AS score, result.fps AS fps, test.metric AS metric
 FROM result JOIN test ON result.test_id = test._id JOIN device ON result.device_id = device._id
 WHERE result.test_id = ? AND device.name LIKE ?
 ORDER BY result.score DESC
[results_by_device]
SELECT test.string_id AS string_id, test.subresult_id AS subresult_id, test.metric AS metric, result.score AS score, result.fps AS fps
 FROM result JOIN test ON result.test_id = test._id
 WHERE result.device_id = ?
[metric_by_test_key]
SELECT metric FROM test WHERE _id = ?
[key_by_test_id]
SELECT _id FROM test WHERE string_id = ? AND subresult_id = ?
[key_by_device_name]
SELECT _id FROM device WHERE name = ?
[insert_device]
INSERT INTO device (name, os, gpu, architecture, image) VALUES (?, ?, ?, ?, ?)
[insert_test]
INSERT INTO test (string_id, subresult_id, name, metric) VALUES (?, ?, ?, ?)
[insert_result]
INSERT INTO result (device_id, test_id, score, fps) VALUES (?, ?, ?, ?)
