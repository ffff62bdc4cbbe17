-- Canned SELECT results: column lists, expressions, joins and ORDER BY.
CREATE TABLE part (id INTEGER, name VARCHAR(20), price INTEGER);
CREATE TABLE stock (pc INTEGER, part_id INTEGER, qty INTEGER);
CREATE INDEX stock_pc ON stock (pc);
INSERT INTO part VALUES (3, 'ram', 40);
INSERT INTO part VALUES (1, 'cpu', 200);
INSERT INTO part VALUES (2, 'disk', 90);
INSERT INTO part VALUES (4, 'fan', NULL);
INSERT INTO stock VALUES (1, 1, 1);
INSERT INTO stock VALUES (1, 3, 4);
INSERT INTO stock VALUES (2, 1, 2);
INSERT INTO stock VALUES (2, 2, 3);
INSERT INTO stock VALUES (3, 3, 8);
INSERT INTO stock VALUES (5, 9, 1);
-- Columns out of order, a subset, repeated columns.
SELECT name, id FROM part;
SELECT price FROM part WHERE id > 1;
SELECT id, id, name FROM part;
-- Expressions, NULL operands, constants.
SELECT id * 10 + 1, name || '!', price - 1 FROM part;
SELECT UPPER(name), 'x', 7 FROM part WHERE price IS NULL OR price < 100;
-- ORDER BY a column without an index, by column number, descending, by an expression column.
SELECT * FROM part ORDER BY name;
SELECT name, price FROM part ORDER BY 2 DESC;
SELECT id, price * 2 AS twice FROM part ORDER BY twice;
SELECT pc, qty FROM stock ORDER BY pc DESC, qty;
-- Joins: inner, comma with WHERE, left outer with unmatched rows on both sides.
SELECT s.pc, p.name, s.qty * p.price FROM stock s INNER JOIN part p ON s.part_id = p.id ORDER BY 3;
SELECT p.name, s.qty FROM part p, stock s WHERE p.id = s.part_id AND s.qty > 2 ORDER BY 1;
SELECT p.name, s.pc FROM part p LEFT OUTER JOIN stock s ON s.part_id = p.id ORDER BY p.name, s.pc;
SELECT s.pc, p.name FROM stock s LEFT OUTER JOIN part p ON s.part_id = p.id ORDER BY s.pc, p.name;
SELECT * FROM stock s INNER JOIN part p ON s.part_id = p.id WHERE p.name = 'ram' ORDER BY s.qty;
-- MEMO columns are copied whole; a table joined with itself.
CREATE TABLE note (id INTEGER, body MEMO, tag VARCHAR(8));
INSERT INTO note VALUES (2, 'second note', 'b');
INSERT INTO note VALUES (1, 'first', 'a');
INSERT INTO note VALUES (3, NULL, 'c');
SELECT tag, body FROM note;
SELECT body, id FROM note ORDER BY id DESC;
SELECT tag || '-' || tag, id + id FROM note WHERE id <> 3;
SELECT n.tag, m.tag FROM note n, note m WHERE n.id < m.id ORDER BY 1, 2;
SELECT id FROM note WHERE body IS NULL;
SELECT id FROM note WHERE body IS NOT NULL ORDER BY id;
-- INSERT ... SELECT from a join and from a column list.
CREATE TABLE cost (pc INTEGER, total INTEGER);
INSERT INTO cost SELECT s.pc, s.qty * p.price FROM stock s, part p WHERE s.part_id = p.id;
INSERT INTO cost SELECT price, id FROM part WHERE price > 50;
SELECT * FROM cost ORDER BY pc, total;
-- No qualifying row.
SELECT name, id FROM part WHERE id > 10;
-- Conditions as result columns.
SELECT id, body IS NULL, body IS NOT NULL, id > 1 FROM note ORDER BY id;
