-- Tables of the passenger-flow service for MySQL / MariaDB. The service never creates tables:
-- load this file once into the service's database. Safe to load again (IF NOT EXISTS).
-- The zero-date defaults need a sql_mode without NO_ZERO_DATE / NO_ZERO_IN_DATE for this load.
SET SESSION sql_mode = 'NO_ENGINE_SUBSTITUTION';

CREATE TABLE IF NOT EXISTS `passenger_flow_event` (
  `id` INT(11) NOT NULL AUTO_INCREMENT,
  `device_no` varchar(255) DEFAULT '' COMMENT '设备序列号',
  `channel` tinyint(1) NOT NULL DEFAULT 0 COMMENT '通道号',
  `event_type` tinyint(1) NOT NULL DEFAULT 0 COMMENT '客流事件类型 1:timeRange 2:realTime',
  `enter` int(11) NOT NULL DEFAULT 0 COMMENT '进入人数',
  `exit` int(11) NOT NULL DEFAULT 0 COMMENT '离开人数',
  `duplicate_people` int(11) NOT NULL DEFAULT 0 COMMENT '重复人数',
  `pass` int(11) NOT NULL DEFAULT 0 COMMENT 'pass人数',
  `data_time` datetime NOT NULL DEFAULT '0000-00-00 00:00:00' COMMENT '设备数据时间',
  `start_time` datetime NOT NULL DEFAULT '0000-00-00 00:00:00' COMMENT '开始时间',
  `end_time` datetime NOT NULL DEFAULT '0000-00-00 00:00:00' COMMENT '结束时间',
  PRIMARY KEY (`id`),
  KEY `idx_passenger_flow_event_device_start` (`device_no`, `start_time`)
) ENGINE=InnoDB DEFAULT CHARSET=utf8mb4;

CREATE TABLE IF NOT EXISTS `passenger_source_data` (
  `id` INT(11) NOT NULL AUTO_INCREMENT,
  `device_no` varchar(255) DEFAULT '' COMMENT '设备序列号',
  `channel` tinyint(1) NOT NULL DEFAULT 1 COMMENT '通道号',
  `enter` int(11) NOT NULL DEFAULT 0 COMMENT '进入人数',
  `exit` int(11) NOT NULL DEFAULT 0 COMMENT '离开人数',
  `data_time` datetime NOT NULL DEFAULT '0000-00-00 00:00:00' COMMENT '设备数据时间',
  `day_int` int(11) NOT NULL DEFAULT 0 COMMENT '设备数据日期',
  `u_time` datetime NOT NULL COMMENT '更新时间',
  `c_time` datetime NOT NULL COMMENT '创建时间',
  PRIMARY KEY (`id`),
  KEY `idx_passenger_source_data_device_data` (`device_no`, `data_time`)
) ENGINE=InnoDB DEFAULT CHARSET=utf8mb4;
