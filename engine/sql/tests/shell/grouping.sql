-- Grouping, aggregates, HAVING and DISTINCT over rows without NULLs (the subset the
-- engine and sqlite3 answer alike).
CREATE TABLE item (pc INTEGER, kind VARCHAR(10), qty INTEGER, price FLOAT);
CREATE INDEX item_pc ON item (pc);
INSERT INTO item VALUES (1, 'ram', 2, 40.5);
INSERT INTO item VALUES (1, 'cpu', 1, 200.0);
INSERT INTO item VALUES (2, 'ram', 4, 38.0);
INSERT INTO item VALUES (2, 'disk', 1, 90.25);
INSERT INTO item VALUES (3, 'ram', 8, 41.0);
INSERT INTO item VALUES (3, 'fan', 3, 9.5);
INSERT INTO item VALUES (3, 'fan', 1, 9.5);
-- One row of aggregates, with and without WHERE; COUNT(*) and MIN/MAX on an index.
SELECT COUNT(*), SUM(qty), MIN(qty), MAX(price), AVG(price) FROM item;
SELECT COUNT(*) FROM item;
SELECT MIN(pc) FROM item;
SELECT MAX(pc) FROM item;
SELECT SUM(qty), MAX(kind), MIN(kind) FROM item WHERE pc > 1;
SELECT COUNT(*) FROM item WHERE qty > 100;
-- GROUP BY by name and by number, several columns, ORDER BY an aggregate column.
SELECT pc, COUNT(*), SUM(qty), MAX(price) FROM item GROUP BY pc;
SELECT kind, SUM(qty) FROM item GROUP BY 1 ORDER BY 1;
SELECT kind, pc, COUNT(*) FROM item GROUP BY kind, pc ORDER BY kind, pc;
SELECT kind, COUNT(*) FROM item GROUP BY kind ORDER BY 2 DESC, 1;
SELECT pc, SUM(qty * price) FROM item GROUP BY pc;
-- HAVING on a selected aggregate and on the grouped column.
SELECT pc, SUM(qty) FROM item GROUP BY pc HAVING SUM(qty) > 5;
SELECT kind, COUNT(*), MIN(qty) FROM item GROUP BY kind HAVING COUNT(*) > 1 AND kind <> 'fan';
-- DISTINCT.
SELECT DISTINCT kind FROM item ORDER BY kind;
SELECT DISTINCT pc, kind FROM item ORDER BY pc, kind;
SELECT DISTINCT price FROM item WHERE kind = 'fan';
